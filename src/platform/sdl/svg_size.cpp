/*
 * Rewrites the root tag of an SVG held as text so that it asks for a given pixel size, leaving the
 * text around the tag as it was. RootTag finds the start tag and splits it into attributes,
 * UserUnits reads the width and height when a view box has to be made from them, and SvgAtSize
 * joins the new tag to the untouched rest. A failure gives an empty string, not a half-changed
 * document.
 */
#include "platform/sdl/svg_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The quote is kept because a value in single quotes may hold double ones; the raw value goes back
// inside the same kind.
struct Attribute {
    std::string name, value;
    char quote = '"';
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The root element's start tag: [begin, end) covers "<svg" up to, not including, its '>' or
// "/>"; its attributes in order. False when there is none or it does not parse.
bool RootTag(const std::string& doc, std::size_t& begin, std::size_t& end,
             std::vector<Attribute>& attributes) {
    for (std::size_t at = doc.find("<svg"); at != std::string::npos;
         at = doc.find("<svg", at + 4)) {
        const std::size_t after = at + 4;
        // A longer element name that merely starts with "<svg" is passed over.
        if (after < doc.size() && !IsSpace(doc[after]) && doc[after] != '>' && doc[after] != '/')
            continue;
        std::size_t i = after;
        attributes.clear();
        while (true) {
            while (i < doc.size() && IsSpace(doc[i])) ++i;
            if (i >= doc.size()) return false;
            // The closing characters stay outside the range, so a self-closing root remains one.
            if (doc[i] == '>' || doc[i] == '/') {
                begin = at;
                end = i;
                return true;
            }
            const std::size_t nameStart = i;
            while (i < doc.size() && !IsSpace(doc[i]) && doc[i] != '=' && doc[i] != '>') ++i;
            Attribute a;
            a.name = doc.substr(nameStart, i - nameStart);
            while (i < doc.size() && IsSpace(doc[i])) ++i;
            if (i >= doc.size() || doc[i] != '=') return false;
            ++i;
            while (i < doc.size() && IsSpace(doc[i])) ++i;
            if (i >= doc.size() || (doc[i] != '"' && doc[i] != '\'')) return false;
            a.quote = doc[i];
            const std::size_t close = doc.find(a.quote, i + 1);
            if (close == std::string::npos) return false;
            a.value = doc.substr(i + 1, close - i - 1);
            attributes.push_back(std::move(a));
            i = close + 1;
        }
    }
    return false;
}

// A length in user units: a plain number or pixels.
bool UserUnits(const std::string& v, double& out) {
    const char* s = v.c_str();
    char* rest = nullptr;
    out = std::strtod(s, &rest);
    // Written as !(out > 0) so that NaN fails along with zero and negatives; strtod also accepts
    // "inf", which isfinite refuses.
    if (rest == s || !(out > 0) || !std::isfinite(out)) return false;
    std::string unit(rest);
    // "12 px" passes as 12, while "50%" or "2em" leaves another unit and fails.
    unit.erase(std::remove_if(unit.begin(), unit.end(), IsSpace), unit.end());
    return unit.empty() || unit == "px";
}

}  // namespace

std::string SvgAtSize(const std::string& document, int w, int h) {
    std::size_t begin = 0, end = 0;
    std::vector<Attribute> attributes;
    if (w <= 0 || h <= 0 || !RootTag(document, begin, end, attributes)) return {};
    const Attribute* width = nullptr;
    const Attribute* height = nullptr;
    bool viewBox = false;
    for (const Attribute& a : attributes) {
        if (a.name == "width") width = &a;
        if (a.name == "height") height = &a;
        if (a.name == "viewBox") viewBox = true;
    }
    std::string tag = "<svg";
    if (!viewBox) {
        // Without a view box the stretch has nothing to map from but the document's own size.
        double vw = 0, vh = 0;
        if (!width || !height || !UserUnits(width->value, vw) || !UserUnits(height->value, vh))
            return {};
        char box[96];
        // width="40px" height="30" becomes viewBox="0 0 40 30".
        std::snprintf(box, sizeof box, " viewBox=\"0 0 %.9g %.9g\"", vw, vh);
        tag += box;
    }
    for (const Attribute& a : attributes) {
        // These three are written anew below, and an XML tag may not name an attribute twice.
        if (a.name == "width" || a.name == "height" || a.name == "preserveAspectRatio") continue;
        tag += ' ' + a.name + '=' + a.quote + a.value + a.quote;
    }
    // "none" lets the axes scale apart: a 40 by 30 view box at 80 x 90 is stretched by 2 and by 3.
    tag += " width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" preserveAspectRatio=\"none\"";
    return document.substr(0, begin) + tag + document.substr(end);
}

}  // namespace platform
