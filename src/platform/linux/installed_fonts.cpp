#include "platform/installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <vector>

namespace {

struct Candidate {
    InstalledFont font;
    FcCharSet* charset = nullptr;  // a reference of our own, kept for the whole run
};

// Every outline font, sorted once the way fontconfig orders fallbacks for sans-serif text. Sorting
// without a character in the pattern and then taking the first font that has the character is how
// fontconfig's own fallback chooses, at the cost of one sort for the whole run.
const std::vector<Candidate>& candidates() {
    static std::vector<Candidate> list;
    static std::once_flag once;
    std::call_once(once, [] {
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        if (pattern) {
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result)) {
                for (int i = 0; i < sorted->nfont; ++i) {
                    FcPattern* font = sorted->fonts[i];
                    FcChar8* file = nullptr;
                    FcCharSet* charset = nullptr;
                    FcBool outline = FcFalse;
                    int index = 0;
                    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
                    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !charset) continue;
                    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
                    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch || index < 0) index = 0;
                    list.push_back({{reinterpret_cast<const char*>(file), uint32_t(index)}, FcCharSetCopy(charset)});
                }
                FcFontSetDestroy(sorted);
            }
            FcPatternDestroy(pattern);
        }
        FcConfigDestroy(config);
    });
    return list;
}

}  // namespace

std::optional<InstalledFont> installed_font_for(char32_t c) {
    for (const Candidate& candidate : candidates())
        if (FcCharSetHasChar(candidate.charset, FcChar32(c))) return candidate.font;
    return std::nullopt;
}
