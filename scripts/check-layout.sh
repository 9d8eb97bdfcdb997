#!/usr/bin/env bash
# Fails when the tree breaks its floors (docs/plugin-anatomy.md):
#   - an include by a relative path that climbs out ("../");
#   - an engine-internal header (engine/src, engine/host) included outside
#     the engine, its fuzz targets and its test interface;
#   - an engine header that includes a framework header;
#   - a bare transport number in a plug-in (a private TCP/UDP constant, or
#     a protocol compared with 6 or 17): kTransportTcp and kTransportUdp
#     (zorv/types.h) name them.
# Prints each offending line and exits 1; silent and 0 when all is well.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
report() {  # title, then the offending lines on stdin
  local title=$1 lines
  lines=$(cat)
  if [[ -n "$lines" ]]; then
    echo "check-layout: $title" >&2
    echo "$lines" | sed 's/^/  /' >&2
    status=1
  fi
}

sources() { git ls-files -- "$@" | grep -E '\.(h|cpp|c|cc)$'; }

sources . | xargs -r grep -nE '^\s*#\s*include\s+"\.\./' |
  report 'includes that climb out of their directory (use the target include paths)'

internal=$( (ls engine/src engine/host) 2>/dev/null | grep -E '\.h$' | sed 's/[.]/\\./g' | paste -sd'|' -)
sources plugins framework testkit tools tests | xargs -r grep -nE "^\s*#\s*include\s+\"($internal)\"" |
  report 'engine-internal headers outside the engine (use zorv/host_services.h or engine/testing)'

sources engine/include | xargs -r grep -nE '^\s*#\s*include\s+"(framework|testkit|pktbuild)/' |
  report 'engine headers that include headers from above the engine'

plugin_code=$(sources plugins | grep -v '/tests/')
echo "$plugin_code" | xargs -r grep -nE 'constexpr\s+\w+\s+k\w*(Tcp|Udp|TCP|UDP)\w*\s*(=\s*|\{)(6|17)\b' |
  report 'private transport numbers (use kTransportTcp / kTransportUdp)'
echo "$plugin_code" | xargs -r grep -nE '\b(proto|transport|protocol)\w*\s*[!=]=\s*(6|17)\b' |
  report 'transports compared with bare numbers (use kTransportTcp / kTransportUdp)'

exit $status
