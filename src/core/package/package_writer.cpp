#include "package/package_writer.h"

#include "package/record_layout.h"
#include "settings/file_write.h"
#include "web/codepage.h"
#include "web/text.h"

namespace tallowin {

std::string PackageBytes(std::string_view cleanedBody, int packageLayout) {
    const std::string text = PackageHeader(packageLayout) + ReplaceAll(cleanedBody, kQuoteMark, "\"");
    return Utf8ToGbk(text, '?');
}

bool FileSink::Write(std::string_view bytes, std::string* error) {
    if (path_.empty()) {
        if (error)
            *error = "没有指定数据包保存位置";
        return false;
    }
    return WriteFileAtomically(path_, bytes, error);
}

}  // namespace tallowin
