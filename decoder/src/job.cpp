// Whole-file reader of the printer language and page assembly.
#include "qz/decoder/job.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "layouts.h"
#include "qz/codepage.h"
#include "qz/decoder/mh.h"

namespace qz::decoder {
namespace {

using layout::kEsc;
using layout::kFormFeed;
using layout::Layout;
using layout::Part;

// The three digits of the print mode command and what they select.
struct ModeInfo {
  const char* digits;
  int dpi;
  bool colour;
  bool text_plane;  // colour modes with a separate black text plane
  BlockFormat colour_format;
};

constexpr ModeInfo kModes[] = {
    {"110", 300, true, false, BlockFormat::kTwoColour4x4},
    {"011", 300, true, true, BlockFormat::kTwoColour4x4},
    {"120", 300, true, false, BlockFormat::kFourColour4x4},
    {"021", 300, true, true, BlockFormat::kFourColour4x4},
    {"140", 600, true, false, BlockFormat::kFourColour8x8},
    {"042", 600, true, true, BlockFormat::kFourColour8x8},
    {"201", 300, false, false, BlockFormat::kMono8x8},
    {"202", 600, false, false, BlockFormat::kMono8x8},
};

// Byte of the paper command and the paper number it stands for.
struct PaperCode {
  std::uint8_t code;
  int paper;
};
constexpr PaperCode kPaperCodes[] = {{'6', 1},   {'1', 4},   {'4', 5},   {'7', 7},     {'2', 8},
                                     {'5', 9},   {'3', 12},  {'8', 13},  {'?', 20},    {'>', 27},
                                     {'<', 43},  {0xFF, 256}, {':', 280}, {'0', 0}};

std::string LetterText(std::uint8_t c) {
  if (c >= 0x21 && c < 0x7F) return std::string(1, static_cast<char>(c));
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

std::string Plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

class Reader {
 public:
  Reader(std::span<const std::uint8_t> in, const ReadOptions& options) : in_(in), options_(options) {}

  JobContents Run() {
    std::size_t pos = 0;
    while (pos < in_.size()) {
      const std::uint8_t b = in_[pos];
      if (b == kFormFeed) {
        Command c{pos, 1, "FF", "FormFeed", {}};
        out_.commands.push_back(c);
        document_open_ = true;
        EndPage(pos);
        ++pos;
      } else if (b == kEsc) {
        pos = ReadEscape(pos);
      } else {
        pos = SkipUnknown(pos, pos, "");
      }
    }
    if (page_has_images_) {
      Report(in_.size(), "file ends inside a page: its images are not printed without a form feed");
    }
    if (document_open_) Report(in_.size(), "file ends without the end-of-document command");
    return std::move(out_);
  }

 private:
  void Report(std::size_t offset, std::string message) {
    out_.problems.push_back(Problem{offset, std::move(message)});
  }

  // Bytes from `from` up to the next ESC or form feed after `start` are listed
  // as unknown and reported once (`what` names an unknown command, if any);
  // reading goes on there.
  std::size_t SkipUnknown(std::size_t from, std::size_t start, const std::string& what) {
    std::size_t end = start + 1;
    while (end < in_.size() && in_[end] != kEsc && in_[end] != kFormFeed) ++end;
    out_.commands.push_back(Command{from, end - from, "", "Unknown", {}});
    Report(from, what.empty() ? Plural(end - from, "byte") + " of unknown data"
                              : what + " (" + Plural(end - from, "byte") + " skipped)");
    document_open_ = true;
    return end;
  }

  std::size_t ReadEscape(std::size_t pos) {
    if (pos + 1 >= in_.size()) {
      out_.commands.push_back(Command{pos, 1, "ESC", "Unknown", {}});
      Report(pos, "file ends after ESC");
      return in_.size();
    }
    const std::uint8_t letter = in_[pos + 1];
    if (letter == kEsc || letter == kFormFeed) {
      // A lone ESC: the byte after it starts the next command.
      out_.commands.push_back(Command{pos, 1, "ESC", "Unknown", {}});
      Report(pos, "ESC without a command letter");
      document_open_ = true;
      return pos + 1;
    }
    const Layout* l = layout::Find(letter);
    if (l == nullptr) return SkipUnknown(pos, pos + 1, "unknown command ESC " + LetterText(letter));

    Command c;
    c.offset = pos;
    c.code = "ESC " + LetterText(letter);
    c.name = l->name;
    const std::string label = c.code + " " + c.name + ": ";
    if (in_.size() - pos < l->length) {
      c.length = in_.size() - pos;
      out_.commands.push_back(std::move(c));
      Report(pos, label + "file ends inside the command (" + Plural(in_.size() - pos, "byte") + " of " +
                      std::to_string(l->length) + ")");
      return in_.size();
    }
    c.length = l->length;
    const bool fields_ok = ParseFields(*l, in_.subspan(pos, l->length), pos, label, c);
    std::size_t next = pos + l->length;
    if (letter != 'G') document_open_ = true;

    switch (letter) {
      case 'V':
        if (c.Text("model") != "QZ7362") Report(pos, label + "identifies another printer: \"" + c.Text("model") + "\"");
        break;
      case 'A': PaperField(c, pos, label); break;
      case 'O': PrintMode(c, pos, label); break;
      case 'S':
        if (fields_ok) PageSize(c, pos, label);
        break;
      case 'U':
        if (fields_ok) PlaneList(c, pos, label);
        break;
      case 'G': EndDocument(pos); break;
      case 'W': {
        // The downloaded table is listed and stepped over; pages keep the colours of the block data.
        const std::size_t left = in_.size() - next;
        if (left < l->payload) {
          Report(next, label + "file ends inside the colour table (" + Plural(left, "byte") + " of " +
                           std::to_string(l->payload) + ")");
          next = in_.size();
        } else {
          next += l->payload;
        }
        c.length = next - pos;
        break;
      }
      case 'P': {
        const long long length = c.Value("length");
        if (length < 0) {
          // Without its data length the data cannot be stepped over; it reads as unknown bytes.
          Report(pos, label + "data length unreadable; data read as commands");
          break;
        }
        const auto n = static_cast<std::size_t>(length);
        const std::size_t left = in_.size() - next;
        if (left < n) {
          c.length = in_.size() - pos;
          out_.commands.push_back(std::move(c));
          Report(next, label + "file ends inside the image data (" + Plural(left, "byte") + " of " +
                           std::to_string(n) + ")");
          page_has_images_ = true;
          return in_.size();
        }
        c.length = l->length + n;
        Image(c, fields_ok, in_.subspan(next, n), next, label);
        next += n;
        break;
      }
      default: break;
    }
    out_.commands.push_back(std::move(c));
    return next;
  }

  // Fills the command's fields from its bytes; false when a part is malformed.
  bool ParseFields(const Layout& l, std::span<const std::uint8_t> bytes, std::size_t pos,
                   const std::string& label, Command& c) {
    bool ok = true;
    for (const layout::Segment& s : l.segments) {
      const auto part = bytes.subspan(s.offset, s.size);
      switch (s.part) {
        case Part::kHead: break;
        case Part::kLiteral:
          if (!std::equal(part.begin(), part.end(), s.text)) {
            Report(pos + s.offset, label + "byte " + std::to_string(s.offset) + " should be \"" + s.text + "\"");
            ok = false;
          }
          break;
        case Part::kDigits: {
          long long value = 0;
          for (std::size_t i = 0; i < part.size(); ++i) {
            const std::uint8_t d = part[i];
            if (d < '0' || d > '9') {
              Report(pos + s.offset + i, label + s.text + ": byte " + std::to_string(s.offset + i) +
                                             " is not a digit (" + LetterText(d) + ")");
              value = -1;
              ok = false;
              break;
            }
            value = value * 10 + (d - '0');
          }
          c.fields.push_back(Field{s.text, value, std::string(part.begin(), part.end()), false});
          break;
        }
        case Part::kText: {
          const std::string raw(part.begin(), part.end());
          c.fields.push_back(Field{s.text, 0, Utf16ToUtf8(AnsiToUtf16(raw)), true});
          break;
        }
        case Part::kByte: c.fields.push_back(Field{s.text, part[0], {}, false}); break;
      }
    }
    return ok;
  }

  void PaperField(Command& c, std::size_t pos, const std::string& label) {
    const auto code = static_cast<std::uint8_t>(c.Value("code"));
    for (const PaperCode& p : kPaperCodes) {
      if (p.code == code) {
        c.fields.push_back(Field{"paper", p.paper, {}, false});
        return;
      }
    }
    Report(pos + 2, label + "unknown paper code " + LetterText(code));
  }

  void PrintMode(Command& c, std::size_t pos, const std::string& label) {
    const std::string digits(reinterpret_cast<const char*>(in_.data() + pos + 2), 3);
    for (const ModeInfo& m : kModes) {
      if (digits == m.digits) {
        c.fields.push_back(Field{"dpi", m.dpi, {}, false});
        c.fields.push_back(Field{"colour", m.colour ? 1 : 0, {}, false});
        c.fields.push_back(Field{"text_plane", m.text_plane ? 1 : 0, {}, false});
        c.fields.push_back(Field{"format", 0, FormatName(m.colour_format), true});
        if (canvas_ && (m.dpi != page_.dpi || m.colour != page_.colour)) {
          Report(pos, label + "print mode changes inside a page; it applies from the next page");
        }
        mode_ = &m;
        return;
      }
    }
    Report(pos + 2, label + "unknown print mode digits \"" + c.Text("digits") + "\"");
  }

  void PageSize(const Command& c, std::size_t pos, const std::string& label) {
    const int width = static_cast<int>(c.Value("width"));
    const int height = static_cast<int>(c.Value("height"));
    if (canvas_ && (width != page_.width || height != page_.height)) {
      Report(pos, label + "page size changes inside a page; it applies from the next page");
    }
    width_ = width;
    height_ = height;
    have_size_ = true;
  }

  void PlaneList(const Command& c, std::size_t pos, const std::string& label) {
    bool ok = true;
    for (const char* f : {"black", "cyan", "magenta", "yellow"}) ok = ok && c.Value(f) <= 1;
    if (!ok) Report(pos + 2, label + "plane digits other than 0 and 1");
    page_.has_plane_list = true;
    page_.planes_listed = PlaneUse{c.Value("black") != 0, c.Value("cyan") != 0, c.Value("magenta") != 0,
                                   c.Value("yellow") != 0};
  }

  void EndDocument(std::size_t pos) {
    if (page_has_images_) {
      Report(pos, "end of document inside a page: its images are not printed without a form feed");
      ResetPage();
    }
    document_open_ = false;
  }

  // The image command: its data decoded and painted on the page.
  void Image(Command& c, bool fields_ok, std::span<const std::uint8_t> data, std::size_t data_offset,
             const std::string& label) {
    page_has_images_ = true;
    if (!fields_ok) {
      Report(c.offset, label + "malformed command; its data is skipped");
      return;
    }
    const long long compression = c.Value("compression");
    const long long plane = c.Value("plane");
    if (compression > 1) {
      Report(c.offset + 2, label + "unknown compression " + std::to_string(compression));
      return;
    }
    if (plane > 1) {
      Report(c.offset + 4, label + "unknown plane kind " + std::to_string(plane));
      return;
    }
    const bool black = plane == 1;
    if (mode_ == nullptr) {
      Report(c.offset, label + "image before the print mode command; skipped");
      return;
    }
    if (!black && !mode_->colour) {
      Report(c.offset + 4, label + "colour data in a one-bit print mode; skipped");
      return;
    }
    const BlockFormat format = black ? BlockFormat::kMono8x8 : mode_->colour_format;
    const BlockShape shape = ShapeOf(format);
    const auto unit = static_cast<std::size_t>(c.Value("unit_size"));
    const auto rows = static_cast<std::size_t>(c.Value("unit_count"));
    c.fields.push_back(Field{"data", 0, compression == 0 ? "Modified Huffman" : "raw", true});
    c.fields.push_back(Field{"format", 0, FormatName(format), true});
    if (unit % static_cast<std::size_t>(shape.bytes) != 0) {
      Report(c.offset + 12, label + "unit size " + std::to_string(unit) + " is not a whole number of " +
                                std::to_string(shape.bytes) + "-byte blocks");
      return;
    }
    c.fields.push_back(Field{"blocks", static_cast<long long>(unit / static_cast<std::size_t>(shape.bytes)), {}, false});
    const std::size_t bytes = unit * rows;

    std::vector<std::uint8_t> decoded;
    std::span<const std::uint8_t> blocks = data;
    if (compression == 1) {
      if (data.size() != bytes) {
        Report(c.offset + 22, label + "data length " + std::to_string(data.size()) + " is not " +
                                  std::to_string(rows) + " units of " + std::to_string(unit) + " bytes");
        return;
      }
    } else {
      MhRows mh = DecodeModifiedHuffmanRows(data, unit, rows);
      if (!mh.status.ok) {
        Report(data_offset + mh.status.error.byte,
               label + "Modified Huffman data, bit " + std::to_string(mh.status.error.bit) + ": " +
                   mh.status.error.message);
        return;
      }
      decoded = std::move(mh.bits);
      blocks = decoded;
    }
    const auto line = static_cast<std::size_t>(c.Value("line"));
    EnsureCanvas(c.offset);
    if (black) {
      PaintBlack(blocks, unit, rows, line);
    } else {
      PaintColour(format, blocks, unit, rows, line);
    }
    if (options_.assemble_pages && !canvas_ && !refused_) {
      Report(c.offset, label + "image before the page size command; not painted");
    }
  }

  // Makes the page's canvas at the current print mode and page size.
  bool EnsureCanvas(std::size_t offset) {
    if (canvas_) return true;
    if (refused_ || !options_.assemble_pages || mode_ == nullptr || !have_size_) return false;
    const auto w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
    if (w == 0 || h == 0 || w > options_.max_page_pixels / h) {
      Report(offset, "page of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is not assembled" +
                         (w == 0 || h == 0 ? "" : " (larger than the decoder's limit)"));
      refused_ = true;
      return false;
    }
    page_.width = width_;
    page_.height = height_;
    page_.dpi = mode_->dpi;
    page_.colour = mode_->colour;
    if (page_.colour) page_.rgb.assign(w * h * 3, 0xFF);
    page_.black.assign(page_.BlackStride() * h, 0);
    page_.assembled = true;
    canvas_ = true;
    return true;
  }

  void PaintBlack(std::span<const std::uint8_t> data, std::size_t unit, std::size_t rows, std::size_t line) {
    const std::size_t blocks = unit / 8;
    for (std::size_t i = 0; i < data.size() && !page_.planes_seen.black; ++i) {
      if (data[i] != 0) page_.planes_seen.black = true;
    }
    if (!canvas_) return;
    const std::size_t stride = page_.BlackStride();
    const auto width = static_cast<std::size_t>(page_.width);
    const auto height = static_cast<std::size_t>(page_.height);
    // Bits past the page's right edge in its last byte stay clear.
    const auto last_mask =
        static_cast<std::uint8_t>(width % 8 == 0 ? 0xFF : (0xFF << (8 - width % 8)) & 0xFF);
    for (std::size_t row = 0; row < rows; ++row) {
      for (std::size_t r = 0; r < 8; ++r) {
        const std::size_t y = line + row * 8 + r;
        if (y >= height) return;
        std::uint8_t* out = page_.black.data() + y * stride;
        for (std::size_t b = 0; b < blocks && b < stride; ++b) {
          std::uint8_t v = data[row * unit + b * 8 + r];
          if (b == stride - 1) v &= last_mask;
          out[b] |= v;
        }
      }
    }
  }

  void PaintColour(BlockFormat format, std::span<const std::uint8_t> data, std::size_t unit, std::size_t rows,
                   std::size_t line) {
    const BlockShape shape = ShapeOf(format);
    const auto block_bytes = static_cast<std::size_t>(shape.bytes);
    const auto size = static_cast<std::size_t>(shape.size);
    const std::size_t blocks = unit / block_bytes;
    const bool paint = canvas_ && page_.colour;
    const auto width = static_cast<std::size_t>(page_.width);
    const auto height = static_cast<std::size_t>(page_.height);
    for (std::size_t row = 0; row < rows; ++row) {
      for (std::size_t b = 0; b < blocks; ++b) {
        const ColourBlock block = DecodeColourBlock(format, data.subspan(row * unit + b * block_bytes, block_bytes));
        AddPlaneUse(block, page_.planes_seen);
        if (!paint) continue;
        for (std::size_t y = 0; y < size; ++y) {
          const std::size_t py = line + row * size + y;
          if (py >= height) break;
          for (std::size_t x = 0; x < size; ++x) {
            const std::size_t px = b * size + x;
            if (px >= width) break;
            const Rgb c = block.Pixel(static_cast<int>(x), static_cast<int>(y));
            std::uint8_t* out = page_.rgb.data() + (py * width + px) * 3;
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
          }
        }
      }
    }
  }

  void EndPage(std::size_t pos) {
    ++out_.page_count;
    if (options_.assemble_pages) {
      if (!canvas_ && !refused_ && (mode_ == nullptr || !have_size_)) {
        Report(pos, "form feed before the print mode and page size commands: page " +
                        std::to_string(out_.page_count) + " is not assembled");
      }
      EnsureCanvas(pos);
      PageImage page = std::move(page_);
      page.number = out_.page_count;
      page.offset = pos;
      if (!page.assembled) {
        page.width = have_size_ ? width_ : 0;
        page.height = have_size_ ? height_ : 0;
        page.dpi = mode_ != nullptr ? mode_->dpi : 0;
        page.colour = mode_ != nullptr && mode_->colour;
      }
      if (options_.on_page) {
        options_.on_page(std::move(page));
      } else {
        out_.pages.push_back(std::move(page));
      }
    }
    ResetPage();
  }

  void ResetPage() {
    page_ = PageImage{};
    canvas_ = false;
    refused_ = false;
    page_has_images_ = false;
  }

  std::span<const std::uint8_t> in_;
  const ReadOptions& options_;
  JobContents out_;

  const ModeInfo* mode_ = nullptr;
  int width_ = 0, height_ = 0;
  bool have_size_ = false;
  bool document_open_ = false;

  PageImage page_;
  bool canvas_ = false;           // page_ holds the pixel planes of the current page
  bool refused_ = false;          // the current page cannot be assembled (reported once)
  bool page_has_images_ = false;  // an image command came since the last form feed
};

void AppendEscaped(std::string& out, const std::string& text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
}

}  // namespace

const Field* Command::Find(std::string_view field) const {
  for (const Field& f : fields) {
    if (f.name == field) return &f;
  }
  return nullptr;
}

long long Command::Value(std::string_view field, long long fallback) const {
  const Field* f = Find(field);
  return f != nullptr ? f->value : fallback;
}

std::string Command::Text(std::string_view field) const {
  const Field* f = Find(field);
  return f != nullptr ? f->text : std::string();
}

bool PageImage::Black(int x, int y) const {
  if (black.empty()) return false;
  const std::size_t at = static_cast<std::size_t>(y) * BlackStride() + static_cast<std::size_t>(x) / 8;
  return (black[at] >> (7 - x % 8)) & 1;
}

Rgb PageImage::Pixel(int x, int y) const {
  if (Black(x, y)) return Rgb{0, 0, 0};
  if (rgb.empty()) return Rgb{255, 255, 255};
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
}

JobContents ReadJob(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  return Reader(bytes, options).Run();
}

std::string FormatCommand(const Command& command) {
  char head[64];
  std::snprintf(head, sizeof head, "%10zu  %-5s  ", command.offset, command.code.c_str());
  std::string line = head;
  line += command.name;
  if (command.name == "Unknown") line += " (" + Plural(command.length, "byte") + ")";
  for (const Field& f : command.fields) {
    line += ' ';
    line += f.name;
    line += '=';
    if (f.is_text) {
      line += '"';
      AppendEscaped(line, f.text);
      line += '"';
    } else {
      line += std::to_string(f.value);
    }
  }
  if (command.code == "ESC P" && command.length >= 28) line += " (" + Plural(command.length - 28, "data byte") + ")";
  return line;
}

std::string FormatProblem(const Problem& problem) {
  return "offset " + std::to_string(problem.offset) + ": " + problem.message;
}

}  // namespace qz::decoder
