#include "kakao_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::KakaoInspector, "KAKAO", "0")
