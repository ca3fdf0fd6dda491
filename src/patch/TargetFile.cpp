// What the file layer does alike on every platform, before the platform's own steps.
#include "TargetFile.h"

namespace corvane {

std::optional<TargetFile> TargetFile::Open(const std::string& path) {
    // A NUL would silently name a shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return OpenPath(path);
}

} // namespace corvane
