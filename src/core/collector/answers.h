#pragma once
// What the stages do with every answer they receive: decode it once, and say so when it was refused at a limit.

#include <string>
#include <string_view>

#include "collector/item_work.h"
#include "web/answer_text.h"

namespace tallowin {

// Notes, once, that the item's record goes without something (see ItemWork::gaps).
void NoteGap(ItemWork& item, const std::string& gap);

// The answer a stage's request for `field` has just received, as text (DecodeAnswer, with the encoding its service
// sends unless the answer says otherwise). An answer refused at a size limit, or one that did not come (no answer, an
// error status), leaves `field` without it: the item notes the gap and the log says so.
std::string AnswerText(ItemWork& item, StageContext& context, std::string bytes, TextEncoding byDefault,
                       std::string_view field);

// "线程：n" as the item's log lines begin.
std::string WorkerTag(const ItemWork& item);

}  // namespace tallowin
