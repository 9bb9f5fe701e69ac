// The one table of PPD options and their settings fields, and the reading of
// a job's options back onto it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <cups/cups.h>
#include <cups/pwg.h>

#include "qz/cups/ppd.h"
#include "settings_fields.h"

namespace qz::cups {
namespace {

constexpr int kSameAsPaper = 290;  // PrintPaper: the paper printed on follows the document's
constexpr long kDmBinAuto = 7;     // the platform's automatic source

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Points(double tenthsOfMm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", tenthsOfMm * 72.0 / 254.0);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A PPD keyword made of the letters and digits of a display name, each word
// capitalised: "Cassette 1" -> "Cassette1", "Multi-purpose tray" ->
// "MultiPurposeTray". `firstWord` keeps only the first word.
std::string KeywordOf(const std::string& name, bool firstWord) {
  std::string out;
  bool start = true;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 0x80) {
      out.push_back(start ? static_cast<char>(std::toupper(u)) : c);
      start = false;
    } else {
      if (firstWord && !out.empty()) break;
      start = true;
    }
  }
  return out;
}

// Keywords for list items: the first word of each display name when the
// first words are all different, else the whole name; a name without letters
// or digits, or a keyword taken twice, gets the item's value appended.
std::vector<std::string> KeywordsOf(const std::vector<NamedValue>& items, const char* prefix, bool firstWords = true) {
  std::vector<std::string> first, whole;
  for (const NamedValue& v : items) {
    first.push_back(KeywordOf(v.name, true));
    whole.push_back(KeywordOf(v.name, false));
  }
  std::vector<std::string> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  const bool unique = firstWords && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  std::vector<std::string> out = unique ? first : whole;
  for (std::size_t i = 0; i < out.size(); ++i) {
    bool taken = out[i].empty();
    for (std::size_t j = 0; j < i; ++j) taken = taken || EqualNoCase(out[j], out[i]);
    if (taken) out[i] = prefix + std::to_string(items[i].value);
  }
  return out;
}

// Standard PPD names of the platform's paper codes.
struct PaperName {
  int code;
  const char* keyword;
};
constexpr PaperName kPaperNames[] = {
    {1, "Letter"},  {3, "Tabloid"}, {4, "Tabloid"}, {5, "Legal"},   {7, "Executive"}, {8, "A3"},
    {9, "A4"},      {11, "A5"},     {12, "B4"},     {13, "B5"},     {20, "Env10"},    {27, "EnvDL"},
    {43, "Postcard"}, {70, "A6"},   {88, "B6"},     {270, "329x483mm"}, {280, "FanFoldGermanLegal"}};

std::string PaperKeyword(const Paper& paper) {
  for (const PaperName& p : kPaperNames)
    if (p.code == paper.code) return p.keyword;
  std::string k = KeywordOf(paper.name, true);
  return k.empty() ? "Paper" + std::to_string(paper.code) : k;
}

std::string Number(long v) { return std::to_string(v); }

// --- The options, in the order the filter applies them --------------------

void PageSizeChoices(const PrinterFacts& f, PpdOption& o) {
  const bool sameAsPaper =
      std::find(f.printPapers.begin(), f.printPapers.end(), kSameAsPaper) != f.printPapers.end();
  for (const Paper& p : f.papers) {
    PpdChoice c{PaperKeyword(p), p.name, {{"PaperSize", Number(p.code)}}, {}};
    // The paper chosen through CUPS is the paper loaded: it is printed on as
    // it is, not fitted onto another paper.
    if (std::find(f.printPapers.begin(), f.printPapers.end(), p.code) != f.printPapers.end())
      c.fields.emplace_back("PrintPaper", Number(p.code));
    else if (sameAsPaper)
      c.fields.emplace_back("PrintPaper", Number(kSameAsPaper));
    if (FindChoice(o, c.keyword) != nullptr) c.keyword += std::to_string(p.code);
    c.code = "<</PageSize[" + Points(p.width) + " " + Points(p.length) + "]/ImagingBBox null>>setpagedevice";
    o.choices.push_back(c);
  }
}

void InputSlotChoices(const PrinterFacts& f, PpdOption& o) {
  std::vector<std::string> keywords;
  for (const NamedValue& v : f.sources)
    keywords.push_back(v.value == kDmBinAuto ? "Auto" : KeywordOf(v.name, false));
  for (std::size_t i = 0; i < f.sources.size(); ++i) {
    bool taken = keywords[i].empty();
    for (std::size_t j = 0; j < i; ++j) taken = taken || EqualNoCase(keywords[j], keywords[i]);
    if (taken) keywords[i] = "Source" + std::to_string(f.sources[i].value);
    o.choices.push_back({keywords[i], f.sources[i].name, {{"Source", Number(f.sources[i].value)}},
                         "<</MediaPosition " + Number(f.sources[i].value) + ">>setpagedevice"});
  }
}

void MediaTypeChoices(const PrinterFacts& f, PpdOption& o) {
  const std::vector<std::string> keywords = KeywordsOf(f.media, "Media");
  for (std::size_t i = 0; i < f.media.size(); ++i)
    o.choices.push_back({keywords[i], f.media[i].name, {{"PaperMedia", Number(f.media[i].value)}},
                         "<</MediaType(" + keywords[i] + ")>>setpagedevice"});
}

void DuplexChoices(const PrinterFacts&, PpdOption& o) {
  o.choices = {{"None", "Off", {{"Duplex", "1"}}, "<</Duplex false>>setpagedevice"},
               {"DuplexNoTumble", "Long edge", {{"Duplex", "2"}}, "<</Duplex true/Tumble false>>setpagedevice"},
               {"DuplexTumble", "Short edge", {{"Duplex", "3"}}, "<</Duplex true/Tumble true>>setpagedevice"}};
}

// Monochrome is dmColor 1; settings validation then makes the colour mode
// monochrome too. The raster comes in 8-bit sGray or sRGB.
void ColorModelChoices(const PrinterFacts&, PpdOption& o) {
  o.choices = {
      {"Gray", "Grayscale", {{"Color", "1"}},
       "<</cupsColorOrder 0/cupsColorSpace 18/cupsBitsPerColor 8/cupsCompression 1>>setpagedevice"},
      {"RGB", "Color", {{"Color", "2"}},
       "<</cupsColorOrder 0/cupsColorSpace 19/cupsBitsPerColor 8/cupsCompression 1>>setpagedevice"}};
}

// The Resolution field's choices: -4 600 dpi; -3 300 dpi with the finer
// colour coding; -2 300 dpi with the coarser colour coding (draft).
void ResolutionChoices(const PrinterFacts&, PpdOption& o) {
  o.choices = {{"300dpi", "300 dpi", {{"Resolution", "-3"}}, "<</HWResolution[300 300]>>setpagedevice"},
               {"600dpi", "600 dpi", {{"Resolution", "-4"}}, "<</HWResolution[600 600]>>setpagedevice"}};
}

void QualityChoices(const PrinterFacts&, PpdOption& o) {
  o.choices = {{"Draft", "Draft", {{"Resolution", "-2"}}, "<</HWResolution[300 300]>>setpagedevice"},
               {"Normal", "Normal", {{"Resolution", "-3"}}, "<</HWResolution[300 300]>>setpagedevice"},
               {"High", "High", {{"Resolution", "-4"}}, "<</HWResolution[600 600]>>setpagedevice"}};
}

// The colour modes of the colour sheet that need no further values.
void ColorModeChoices(const PrinterFacts&, PpdOption& o) {
  o.choices = {{"Standard", "Standard", {{"ColorMode", "2"}}, {}},
               {"Photo", "Photo", {{"ColorMode", "3"}}, {}},
               {"Vivid", "Vivid", {{"ColorMode", "4"}}, {}},
               {"Adjusted", "Adjusted", {{"ColorMode", "1"}}, {}},
               {"Uncorrected", "No correction", {{"ColorMode", "0"}}, {}}};
}

void SwitchChoices(PpdOption& o, const char* field) {
  o.choices = {{"False", "Off", {{field, "0"}}, {}}, {"True", "On", {{field, "1"}}, {}}};
}
void TonerSaveChoices(const PrinterFacts&, PpdOption& o) { SwitchChoices(o, "TonerSave"); }
void SmoothingChoices(const PrinterFacts&, PpdOption& o) { SwitchChoices(o, "Smoothing"); }

// "None", then one choice per built-in watermark: the watermark record in
// force becomes that record of the watermark data file, as the watermark
// sheet would set it.
void WatermarkChoices(const PrinterFacts& f, PpdOption& o) {
  o.choices.push_back({"None", "None", {{"Stamp", "0"}}, {}});
  std::vector<NamedValue> names;
  for (const Watermark& w : f.watermarks) names.push_back({w.number, w.text});
  const std::vector<std::string> keywords = KeywordsOf(names, "Watermark", false);
  for (std::size_t i = 0; i < f.watermarks.size(); ++i) {
    const Watermark& w = f.watermarks[i];
    DriverDevmode scratch{};
    scratch.Private.Watermark = w.record;
    PpdChoice c{keywords[i], w.text.substr(0, 80), {{"Stamp", "1"}, {"WatermarkNumber", Number(w.number)}}, {}};
    for (const SettingsField& field : SettingsFields()) {
      if (field.name.rfind("Watermark.", 0) != 0) continue;
      std::string value = FormatSettingsField(scratch, field);
      // Text is shown quoted and set unquoted.
      if (field.kind == FieldKind::Text && value.size() >= 2) value = value.substr(1, value.size() - 2);
      c.fields.emplace_back(std::string(field.name), value);
    }
    if (EqualNoCase(c.keyword, "None")) c.keyword = "Watermark" + Number(w.number);
    o.choices.push_back(c);
  }
}

void LayoutChoices(const PrinterFacts& f, PpdOption& o) {
  std::vector<std::string> keywords;
  for (const NamedValue& v : f.layouts) keywords.push_back(KeywordOf(v.name, false));
  for (std::size_t i = 0; i < f.layouts.size(); ++i) {
    bool taken = keywords[i].empty();
    for (std::size_t j = 0; j < i; ++j) taken = taken || EqualNoCase(keywords[j], keywords[i]);
    if (taken) keywords[i] = "Layout" + Number(f.layouts[i].value);
    o.choices.push_back({keywords[i], f.layouts[i].name.substr(0, 80), {{"Layout", Number(f.layouts[i].value)}}, {}});
  }
}

struct OptionDefinition {
  const char* keyword;
  const char* text;
  const char* group;
  PpdUi ui;
  int order;
  void (*choices)(const PrinterFacts&, PpdOption&);
};

constexpr const char* kGeneral = "General";
constexpr const char* kDriver = "Qz7362";

constexpr OptionDefinition kOptions[] = {
    {"PageSize", "Media Size", kGeneral, PpdUi::PickOne, 10, PageSizeChoices},
    {"InputSlot", "Media Source", kGeneral, PpdUi::PickOne, 20, InputSlotChoices},
    {"MediaType", "Media Type", kGeneral, PpdUi::PickOne, 20, MediaTypeChoices},
    {"Duplex", "2-Sided Printing", kGeneral, PpdUi::PickOne, 30, DuplexChoices},
    {"ColorModel", "Color Mode", kGeneral, PpdUi::PickOne, 40, ColorModelChoices},
    {"Resolution", "Resolution", kGeneral, PpdUi::PickOne, 50, ResolutionChoices},
    {"cupsPrintQuality", "Print Quality", kGeneral, PpdUi::PickOne, 60, QualityChoices},
    {"QzColorMode", "Colour Correction", kDriver, PpdUi::PickOne, 70, ColorModeChoices},
    {"QzTonerSave", "Toner Save", kDriver, PpdUi::Boolean, 70, TonerSaveChoices},
    {"QzSmoothing", "Smoothing", kDriver, PpdUi::Boolean, 70, SmoothingChoices},
    {"QzWatermark", "Watermark", kDriver, PpdUi::PickOne, 70, WatermarkChoices},
    {"QzLayout", "Pages per Sheet", kDriver, PpdUi::PickOne, 70, LayoutChoices},
};

// The default choice is the first whose main field (its first) the default
// settings hold; the fields that follow it (the paper printed on, the
// watermark's record) are consequences of the choice.
std::string DefaultChoiceOf(const PrinterFacts& f, const PpdOption& o) {
  for (const PpdChoice& c : o.choices) {
    if (c.fields.empty()) continue;
    const SettingsField* field = FindSettingsField(c.fields.front().first);
    if (field != nullptr && SettingsFieldHolds(f.defaults, *field, c.fields.front().second)) return c.keyword;
  }
  return o.choices.empty() ? std::string() : o.choices.front().keyword;
}

// --- Standard IPP attributes ------------------------------------------------

// media: a PageSize, InputSlot or MediaType keyword, or a PWG, legacy or PPD
// size name whose size matches a paper within a millimetre.
const PpdChoice* PaperForMedia(const PpdOption& pageSize, const std::vector<Paper>* papers, const std::string& name) {
  if (const PpdChoice* c = FindChoice(pageSize, name)) return c;
  pwg_media_t* media = pwgMediaForPWG(name.c_str());
  if (media == nullptr) media = pwgMediaForLegacy(name.c_str());
  if (media == nullptr) media = pwgMediaForPPD(name.c_str());
  if (media == nullptr || papers == nullptr) return nullptr;
  for (const Paper& p : *papers) {
    if (std::abs(p.width * 10 - media->width) <= 100 && std::abs(p.length * 10 - media->length) <= 100) {
      for (const PpdChoice& c : pageSize.choices)
        if (!c.fields.empty() && c.fields.front().second == std::to_string(p.code)) return &c;
    }
  }
  return nullptr;
}

// A PWG keyword ("tray-1", "by-pass-tray", "photographic-glossy") as the
// letters and digits of a PPD keyword, lower case.
std::string Folded(std::string_view s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

const PpdChoice* ChoiceForKeyword(const PpdOption& o, const std::string& value) {
  if (const PpdChoice* c = FindChoice(o, value)) return c;
  const std::string folded = Folded(value);
  for (const PpdChoice& c : o.choices)
    if (Folded(c.keyword) == folded) return &c;
  return nullptr;
}

struct IppSynonym {
  const char* option;
  const char* ipp;
  const char* choice;
};
// IPP keywords whose PPD choice has another name.
constexpr IppSynonym kSynonyms[] = {
    {"InputSlot", "auto", "Auto"},
    {"InputSlot", "by-pass-tray", "MultiPurposeTray"},
    {"InputSlot", "manual", "MultiPurposeTray"},
    {"InputSlot", "tray-1", "Cassette1"},
    {"InputSlot", "tray-2", "Cassette2"},
    {"MediaType", "stationery", "Plain"},
    {"MediaType", "cardstock", "Thick"},
    {"MediaType", "stationery-heavyweight", "Thick"},
    {"MediaType", "stationery-coated", "Coated"},
    {"MediaType", "photographic-glossy", "Coated"},
    {"MediaType", "transparency", "Transparency"},
    {"MediaType", "labels", "Labels"},
    {"Duplex", "one-sided", "None"},
    {"Duplex", "two-sided-long-edge", "DuplexNoTumble"},
    {"Duplex", "two-sided-short-edge", "DuplexTumble"},
    {"ColorModel", "monochrome", "Gray"},
    {"ColorModel", "process-monochrome", "Gray"},
    {"ColorModel", "auto-monochrome", "Gray"},
    {"ColorModel", "bi-level", "Gray"},
    {"ColorModel", "process-bi-level", "Gray"},
    {"ColorModel", "color", "RGB"},
    {"cupsPrintQuality", "3", "Draft"},
    {"cupsPrintQuality", "draft", "Draft"},
    {"cupsPrintQuality", "4", "Normal"},
    {"cupsPrintQuality", "normal", "Normal"},
    {"cupsPrintQuality", "5", "High"},
    {"cupsPrintQuality", "high", "High"},
};

const PpdChoice* ChoiceForIpp(const PpdOption& o, const std::string& value) {
  for (const IppSynonym& s : kSynonyms)
    if (o.keyword == s.option && EqualNoCase(value, s.ipp))
      if (const PpdChoice* c = FindChoice(o, s.choice)) return c;
  return ChoiceForKeyword(o, value);
}

// The IPP attributes that stand for each PPD option.
struct IppAttribute {
  const char* option;
  const char* attribute;
};
constexpr IppAttribute kIppAttributes[] = {
    {"InputSlot", "media-source"},     {"MediaType", "media-type"},         {"Duplex", "sides"},
    {"ColorModel", "print-color-mode"}, {"ColorModel", "output-mode"},      {"cupsPrintQuality", "print-quality"},
};

const std::string* Lookup(const std::map<std::string, std::string>& m, std::string_view key) {
  for (const auto& [k, v] : m)
    if (EqualNoCase(k, key)) return &v;
  return nullptr;
}

}  // namespace

std::vector<PpdOption> BuildPpdOptions(const PrinterFacts& facts) {
  std::vector<PpdOption> out;
  for (const OptionDefinition& definition : kOptions) {
    PpdOption o{definition.keyword, definition.text, definition.group, definition.ui, definition.order, {}, {}};
    definition.choices(facts, o);
    if (o.choices.empty()) continue;
    o.defaultChoice = DefaultChoiceOf(facts, o);
    out.push_back(std::move(o));
  }
  return out;
}

const PpdOption* FindOption(const std::vector<PpdOption>& options, const std::string& keyword) {
  for (const PpdOption& o : options)
    if (EqualNoCase(o.keyword, keyword)) return &o;
  return nullptr;
}

const PpdChoice* FindChoice(const PpdOption& option, const std::string& keyword) {
  for (const PpdChoice& c : option.choices)
    if (EqualNoCase(c.keyword, keyword)) return &c;
  return nullptr;
}

std::map<std::string, std::string> ReadPpdDefaults(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (line.rfind("*Default", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    out[std::string(line.substr(8, colon - 8))] = std::string(value);
  }
  return out;
}

// Each word goes through libcups on its own (its spellings: quotes, "no"
// prefixes, cupsPrintQuality read as print-quality); the later of two words
// naming the same option wins. One word at a time also keeps clear of libcups
// leaking the value an option replaces.
std::map<std::string, std::string> ParseJobOptions(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      word += c;
      word += text[++i];
    } else if (quote != 0) {
      word += c;
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      word += c;
      quote = c;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  std::map<std::string, std::string> out;
  for (const std::string& w : words) {
    cups_option_t* options = nullptr;
    const int n = cupsParseOptions(w.c_str(), 0, &options);
    for (int i = 0; i < n; ++i) out[options[i].name] = options[i].value;
    cupsFreeOptions(n, options);
  }
  return out;
}

std::vector<ResolvedOption> ResolveJobOptions(const std::vector<PpdOption>& options,
                                              const std::map<std::string, std::string>& job,
                                              const std::map<std::string, std::string>& ppdDefaults,
                                              std::vector<std::string>* warnings) {
  const PpdOption* pageSize = FindOption(options, "PageSize");
  std::vector<ResolvedOption> out;
  // The papers are needed to match PWG media names by size.
  std::vector<Paper> papers;
  if (pageSize != nullptr) {
    for (const PpdChoice& c : pageSize->choices) {
      Paper p;
      p.code = std::atoi(c.fields.front().second.c_str());
      // The size is in the PostScript code: "<</PageSize[w h]...".
      double w = 0, h = 0;
      if (std::sscanf(c.code.c_str(), "<</PageSize[%lf %lf]", &w, &h) == 2) {
        p.width = std::lround(w * 254.0 / 72.0);
        p.length = std::lround(h * 254.0 / 72.0);
      }
      papers.push_back(p);
    }
  }
  // media may name a size, a source and a type at once ("A4,Cassette1,Plain").
  std::map<std::string, const PpdChoice*> fromMedia;
  if (const std::string* media = Lookup(job, "media")) {
    std::size_t pos = 0;
    while (pos <= media->size()) {
      std::size_t end = media->find(',', pos);
      if (end == std::string::npos) end = media->size();
      const std::string name = media->substr(pos, end - pos);
      pos = end + 1;
      if (name.empty()) continue;
      const PpdChoice* c = pageSize ? PaperForMedia(*pageSize, &papers, name) : nullptr;
      if (c != nullptr) {
        fromMedia["PageSize"] = c;
        continue;
      }
      bool found = false;
      for (const char* other : {"InputSlot", "MediaType"}) {
        const PpdOption* o = FindOption(options, other);
        if (o == nullptr || found) continue;
        if (const PpdChoice* oc = ChoiceForIpp(*o, name)) {
          fromMedia[other] = oc;
          found = true;
        }
      }
      if (!found) warnings->push_back("media '" + name + "' matches no paper, source or media type");
    }
  }

  for (const PpdOption& o : options) {
    const PpdChoice* choice = nullptr;
    bool isExplicit = false;
    // 1. The PPD option named in the job (PageRegion stands for PageSize).
    const std::string* named = Lookup(job, o.keyword);
    if (named == nullptr && o.keyword == "PageSize") named = Lookup(job, "PageRegion");
    if (named != nullptr) {
      choice = FindChoice(o, *named);
      if (choice == nullptr && o.ui == PpdUi::Boolean) {
        if (EqualNoCase(*named, "yes") || EqualNoCase(*named, "on") || EqualNoCase(*named, "true")) choice = FindChoice(o, "True");
        if (EqualNoCase(*named, "no") || EqualNoCase(*named, "off") || EqualNoCase(*named, "false")) choice = FindChoice(o, "False");
      }
      if (choice == nullptr) warnings->push_back(o.keyword + "=" + *named + " is not a choice of " + o.keyword);
    }
    // 2. The standard IPP attributes, only for an option the job did not name.
    if (choice == nullptr) {
      if (auto it = fromMedia.find(o.keyword); it != fromMedia.end()) choice = it->second;
      for (const IppAttribute& a : kIppAttributes) {
        if (choice != nullptr || o.keyword != a.option) continue;
        const std::string* value = Lookup(job, a.attribute);
        if (value == nullptr || EqualNoCase(*value, "auto")) continue;
        choice = ChoiceForIpp(o, *value);
        if (choice == nullptr) warnings->push_back(std::string(a.attribute) + "=" + *value + " has no " + o.keyword + " choice");
      }
    }
    isExplicit = choice != nullptr;
    // 3. The PPD's default, else the default of the table.
    if (choice == nullptr) {
      if (auto it = ppdDefaults.find(o.keyword); it != ppdDefaults.end()) choice = FindChoice(o, it->second);
    }
    if (choice == nullptr) choice = FindChoice(o, o.defaultChoice);
    if (choice != nullptr) out.push_back({&o, choice, isExplicit});
  }
  return out;
}

std::vector<Assignment> AssignmentsOf(const std::vector<ResolvedOption>& resolved) {
  std::vector<Assignment> all;
  for (bool explicitPass : {false, true})
    for (const ResolvedOption& r : resolved)
      if (r.explicitChoice == explicitPass) all.insert(all.end(), r.choice->fields.begin(), r.choice->fields.end());
  // A field set twice keeps its last value only, so that validation is not
  // asked to keep a value that a later choice replaced.
  std::vector<Assignment> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < all.size(); ++j) later = later || all[j].first == all[i].first;
    if (!later) out.push_back(all[i]);
  }
  return out;
}

}  // namespace qz::cups
