#pragma once
// The collection options as the workers see them: every control of the settings tab, named by its
// key in the options file, plus the three values held in memory (changed only by loading and saving).

#include <mutex>
#include <string>

namespace tallowin {

struct OptionSnapshot {
    // Live control states.
    bool download = true;  // "下载描述图片("
    int fall = 3;          // combo box item 1..3; 0 when nothing is selected
    int qcl = 2;           // 1 keep hyperlinks, 2 remove them, 3 replace them with qcllr
    std::string qcllr;
    bool zly = false;
    bool xsby = false;
    bool bmby = false;
    bool qccx = false;
    bool zdyzbb = false;
    bool sssx = false;
    bool zhj = false;
    bool sjmx = false;
    bool tgycj = false;  // "跳过已采集的宝贝": rows whose item the library holds are left out of a run
    int type = 5;  // 4 or 5, the radio button selected now

    // The combo box's text as the user sees it: one of kFallItems, empty, or anything typed into it.
    // SaveOptions reads this text (not `fall`); LoadOptions keeps it in step with `fall`.
    std::string fallText = "重新下载 仍失败删除";

    // Held in memory.
    int downloadDescPictures = 1;
    int pictureFailMode = 0;  // 0 until a recognised value was loaded or saved
    int packageLayout = 5;
};

// The window republishes the snapshot on every change of a control; workers read a copy.
class SharedOptions {
public:
    void Publish(const OptionSnapshot& snapshot) {
        std::lock_guard lock(mutex_);
        snapshot_ = snapshot;
    }
    OptionSnapshot Snapshot() const {
        std::lock_guard lock(mutex_);
        return snapshot_;
    }

private:
    mutable std::mutex mutex_;
    OptionSnapshot snapshot_;
};

}  // namespace tallowin
