# Sourced by the scripts that run murb on every capture of the public
# corpus, with their arguments: MURB PLUGIN_DIR OUT_DIR [CORPUS_DIR].  Sets
# murb, plugins, out and corpus (CORPUS_DIR, else MURB_CORPUS_DIR, else
# /work/shared/corpus/pcap), exits 77 (skipped) when the corpus is absent,
# and empties OUT_DIR.
murb=$1 plugins=$2 out=$3
corpus=${4:-${MURB_CORPUS_DIR:-/work/shared/corpus/pcap}}
if [ ! -d "$corpus" ]; then
  echo "no corpus at $corpus"
  exit 77
fi
rm -rf "$out" && mkdir -p "$out" || exit 1
