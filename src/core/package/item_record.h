#pragma once
// The values of one package line. The collecting stages fill it; the package layer turns it into a record.

#include <string>

namespace tallowin {

// One record of the package. The fields bear the Taobao Assistant 5.x column names; every value is UTF-8 text
// (the package writer converts to GBK). A field no stage has filled is empty.
struct ItemData {
    std::string title;
    std::string cid;
    std::string seller_cids;
    std::string location_state;
    std::string location_city;
    std::string price;
    std::string num;
    std::string valid_thru;
    std::string freight_payer;
    std::string post_fee;
    std::string ems_fee;
    std::string express_fee;
    std::string has_warranty;
    std::string list_time;
    std::string description;
    std::string cateProps;
    std::string modified;
    std::string upload_fail_msg;
    std::string picture;
    std::string skuProps;
    std::string inputPids;
    std::string inputValues;
    std::string outer_id;
    std::string propAlias;
    std::string num_id;
    std::string foodparame;
    std::string features;
    std::string item_size;
    std::string item_weight;
    std::string wireless_desc;
    std::string subtitle;
    std::string input_custom_cpv;
    std::string qualification;
};

}  // namespace tallowin
