#include "kakao_inspector.h"

ZORV_PLUGIN(zorv::KakaoInspector, "KAKAO", "0", zorv::InitKakaoPlugin)
