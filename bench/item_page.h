/*
 * Generates a made-up item page for the parsing benchmarks. MakeItemPage writes the head and
 * scripts, then calls AppendSkuMap for one SKU entry per kilobyte of the target size.
 * AppendDescription then pads the page with description blocks, and the seller block closes it. A
 * single PageRandom with a constant seed is passed by reference through these steps. The fixed
 * call order therefore fixes every drawn value, and the same target size always yields the same
 * page.
 */
#pragma once
// A made-up item page shaped like the marketplace's: head with a charset, scripts, a SKU map block, description
// markup with Chinese text, and the seller block near the end. Deterministic for a given size.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// A linear congruential generator whose multiply and add wrap modulo 2^32. Next shifts away the 8
// low bits, which cycle with short periods in such a generator, and then reduces the result modulo
// `bound`, which must be nonzero.
class PageRandom {
public:
    explicit PageRandom(std::uint32_t seed) : state_(seed) {}
    std::uint32_t Next(std::uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }

private:
    std::uint32_t state_;
};

// AppendDescription draws four of these phrases, in any order and with repeats, for each
// paragraph.
inline constexpr const char* kPhrases[] = {
    "纯棉透气，亲肤柔软，四季可穿。",           "本店所有商品均为实物拍摄，颜色以实物为准。",
    "七天无理由退换，运费险保障，放心购买！",   "面料：95%棉 5%氨纶；尺码：S M L XL XXL。",
    "洗涤说明：建议手洗，不可漂白，低温熨烫。", "新款上市，限时折扣，收藏加购优先发货。",
};

// One SKU map entry per sale-property combination, as the page's script writes it.
inline void AppendSkuMap(std::string& page, int skuCount, PageRandom& random) {
    page += "<script>\nvar g_config = {\"skuMap\":{";
    for (int i = 0; i < skuCount; ++i) {
        // Each colour is paired with 8 sizes, so every key is unique. For example, i = 10 gives
        // colour 28321 and size 28316.
        const int color = 28320 + i / 8;
        const int size = 28314 + i % 8;
        if (i > 0) {
            page += ',';
        }
        // The price is 39 to 238, one decimal digit and a trailing "0", e.g. "117.30". Stock is 0
        // to 499. The skuId is at most 3100000000 + 2^30 − 1 = 4173741823, which still fits the
        // unsigned 32-bit sum.
        page += "\";1627207:" + std::to_string(color) + ";20509:" + std::to_string(size) + ";\":{\"price\":\"" +
                std::to_string(39 + random.Next(200)) + "." + std::to_string(random.Next(10)) + "0\",\"stock\":\"" +
                std::to_string(random.Next(500)) + "\",\"skuId\":\"" +
                std::to_string(3100000000u + random.Next(1u << 30)) + "\",\"oversold\":false}";
    }
    page += "},\"propertyMemoMap\":{}};\n</script>\n";
}

inline void AppendDescription(std::string& page, std::size_t until, PageRandom& random) {
    int block = 0;
    // Whole blocks are appended until the size reaches `until`, so the page can overshoot by up to
    // one block. If the page already reaches `until`, nothing is added.
    while (page.size() < until) {
        page += "<div class=\"desc-block\" style=\"margin:0 auto;width:750px;\">\n";
        page += "<p style=\"font-size:14px;color:#333333;\">";
        for (int k = 0; k < 4; ++k) {
            page += kPhrases[random.Next(sizeof kPhrases / sizeof kPhrases[0])];
        }
        page += "</p>\n<p><img src=\"https://img.example.com/imgextra/i" + std::to_string(1 + random.Next(4)) +
                "/2200" + std::to_string(random.Next(1000000)) + "/O1CN01" + std::to_string(block) +
                "AbCdEf_!!2200.jpg\" align=\"absmiddle\" /></p>\n";
        page += "<table><tr><td>尺码</td><td>衣长</td><td>胸围</td></tr><tr><td>M</td><td>" +
                std::to_string(60 + random.Next(10)) + "</td><td>" + std::to_string(96 + random.Next(10)) +
                "</td></tr></table>\n</div>\n";
        ++block;
    }
}

// A page of about `targetBytes` bytes with one SKU per kilobyte.
inline std::string MakeItemPage(std::size_t targetBytes) {
    PageRandom random(20130305u);
    std::string page;
    page.reserve(targetBytes + 4096);
    page +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>春季新款纯棉T恤 男士短袖-淘宝网</title>\n";
    for (int i = 0; i < 12; ++i) {
        page += "<script src=\"//g.alicdn.com/kissy/k/1.4." + std::to_string(i) +
                "/seed-min.js\" charset=\"utf-8\"></script>\n";
    }
    page +=
        "<script>\nwindow.g_config = {appId:1, assetsHost:\"//g.alicdn.com\", toggle:{\"desc\":true}};\n"
        "if (window.location.href.indexOf(\"debug\") > -1) { console.log(\"<debug>\"); }\n</script>\n"
        "</head>\n<body class=\"tb-item\">\n<div id=\"J_Title\"><h3 class=\"tb-main-title\" "
        "data-title=\"春季新款纯棉T恤\">春季新款纯棉T恤 男士短袖</h3></div>\n";
    // One SKU per kilobyte of the target, so a 300 KB target gets 300 entries.
    AppendSkuMap(page, static_cast<int>(targetBytes / 1024), random);
    const std::string tail =
        "<div class=\"tb-shop-info\">\n<script>\nvar g_seller = {\"sellerNick\":\"小店铺旗舰店\","
        "\"shopId\":\"10928374\",\"rateUrl\":\"//rate.taobao.com/user-rate.htm\"};\n</script>\n</div>\n"
        "</body>\n</html>\n";
    // The description stops short of the target by the tail's length, so the page ends near
    // `targetBytes` with the seller block at its very end.
    AppendDescription(page, targetBytes > tail.size() ? targetBytes - tail.size() : 0, random);
    page += tail;
    return page;
}

}  // namespace bench
