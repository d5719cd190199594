/*
 * Maps each item reason to a short lower-case key and to the message shown for it. Both switches
 * list the same twelve reasons in the same order. A value matched by neither switch reports as
 * Stopped in both, so a new reason needs a case in each function.
 */
#include "collector/item_outcome.h"

namespace tallowin {

// The keys are plain ASCII with hyphens; only "timeout" differs in spelling from its reason's
// name.
std::string_view ReasonKey(ItemReason reason) {
    switch (reason) {
        case ItemReason::Written:
            return "written";
        case ItemReason::Incomplete:
            return "incomplete";
        case ItemReason::NoPage:
            return "no-page";
        case ItemReason::TimedOut:
            return "timeout";
        case ItemReason::Blocked:
            return "blocked";
        case ItemReason::NoTitle:
            return "no-title";
        case ItemReason::ChannelError:
            return "channel-error";
        case ItemReason::Stopped:
            return "stopped";
        case ItemReason::NotWritten:
            return "not-written";
        case ItemReason::Checked:
            return "checked";
        case ItemReason::Gone:
            return "gone";
        case ItemReason::Unread:
            return "unread";
    }
    // An unmatched value gets Stopped's key.
    return "stopped";
}

// Each case mirrors ReasonKey's case for the same reason.
std::string_view ReasonText(ItemReason reason) {
    switch (reason) {
        case ItemReason::Written:
            return "已写入数据包";
        case ItemReason::Incomplete:
            return "已写入数据包，但信息不完整";
        case ItemReason::NoPage:
            return "渠道没有返回宝贝页面";
        case ItemReason::TimedOut:
            return "宝贝页面请求超时，或采集该宝贝用时超过限制";
        case ItemReason::Blocked:
            return "返回的是登录或验证页面";
        case ItemReason::NoTitle:
            return "页面中没有标题（页面格式可能已改变）";
        case ItemReason::ChannelError:
            return "渠道返回了错误";
        case ItemReason::Stopped:
            return "采集已停止，没有处理完";
        case ItemReason::NotWritten:
            return "已采集，但数据包没有写成功";
        case ItemReason::Checked:
            return "已检查，没有变化";
        case ItemReason::Gone:
            return "宝贝不存在或已下架";
        case ItemReason::Unread:
            return "价格、库存或SKU没有读到";
    }
    // An unmatched value gets Stopped's text, matching ReasonKey's fallback.
    return "采集已停止，没有处理完";
}

}  // namespace tallowin
