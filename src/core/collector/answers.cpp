#include "collector/answers.h"

#include <algorithm>

namespace tallowin {

void NoteGap(ItemWork& item, const std::string& gap) {
    if (std::find(item.gaps.begin(), item.gaps.end(), gap) == item.gaps.end())
        item.gaps.push_back(gap);
}

std::string AnswerText(ItemWork& item, StageContext& context, std::string bytes, TextEncoding byDefault,
                       std::string_view field) {
    const AnswerFacts facts = context.requests.LastAnswer();
    // What did not come is not known, which is not the same as empty: the record goes without it, and says so.
    std::string gap;
    if (facts.cut)
        gap = std::string(field) + "（回答超过大小限制，没有采用）";
    else if (!facts.failure.empty())
        gap = std::string(field) + "（" + facts.failure + "）";
    if (!gap.empty()) {
        if (std::find(item.gaps.begin(), item.gaps.end(), gap) == item.gaps.end())
            context.log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 " + gap + "\r\n");
        NoteGap(item, gap);
    }
    return DecodeAnswer(std::move(bytes), facts.contentType, byDefault);
}

std::string WorkerTag(const ItemWork& item) {
    return "线程：" + std::to_string(item.workerNumber);
}

}  // namespace tallowin
