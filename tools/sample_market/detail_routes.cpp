// The dynamic-data service (sib) on DetailSkipHost and the mobile detail service on MobileDetailHost. Like the
// marketplace's, the dynamic data comes in GBK without naming a charset, the mobile detail in UTF-8.

#include "item_model.h"
#include "web/codepage.h"

namespace market {

void RegisterDetailRoutes(httplib::Server& server, MarketState& state) {
    const auto sib = [&state](bool tmallModules) {
        return [&state, tmallModules](const httplib::Request& request, httplib::Response& response) {
            const std::string id = request.get_param_value("itemId");
            if (state.Delay("sib:" + id, response))
                return;
            response.set_content(tallowin::Utf8ToGbk(DynamicDataAnswer(MarketItemModel(id, state), tmallModules)),
                                 "application/json");
        };
    };
    server.Get("/sib.htm", sib(false));
    server.Get("/service/getData/1/p1/item/detail/sib.htm", sib(true));
    server.Get("/cache/wdetail/5.0/", [&state](const httplib::Request& request, httplib::Response& response) {
        const std::string id = request.get_param_value("id");
        if (state.Delay("mobile:" + id, response))
            return;
        response.set_content(MobileDetailAnswer(MarketItemModel(id, state)), "application/json");
    });
}

}  // namespace market
