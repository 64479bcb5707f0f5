// Texts the main window's own controls show, by the control's language type (0 English,
// 1 Chinese). The page may replace the check box's and the stream buttons' captions.
#pragma once

#include <string>

namespace plugra {

enum class TextId { DisplayChannel, StreamHigh, StreamStandard, StreamFluent };

inline std::string Text(int language, TextId id) {
    const bool zh = language == 1;
    switch (id) {
        case TextId::DisplayChannel:
            return zh ? "显示通道" : "DisplayChannel";
        case TextId::StreamHigh:
            return zh ? "高清" : "HD";
        case TextId::StreamStandard:
            return zh ? "标清" : "SD";
        case TextId::StreamFluent:
            return zh ? "流畅" : "Fluent";
    }
    return {};
}

}  // namespace plugra
