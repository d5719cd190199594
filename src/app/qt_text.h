#pragma once
// The window's one crossing from the engine's UTF-8 text to Qt's.

#include <QString>
#include <string_view>

namespace tallowin {

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tallowin
