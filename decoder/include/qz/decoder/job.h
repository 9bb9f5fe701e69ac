// Reader of whole printer-language files: every command with its fields, the
// image commands with their data, and the pages as the printer prints them.
//
// A file is a sequence of escape-sequence commands (ESC and a letter, each of
// a fixed length), form feeds, and image commands (ESC "P") followed by their
// data. Pages are assembled from the image data: colour block data paints the
// colour plane, black block data the black plane, which prints over the
// colour; in the one-bit print modes a page is black on white. Every form feed
// ends one page. Unknown or malformed input is reported with its byte offset
// and never stops the reader from going on where it safely can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qz/decoder/blocks.h"

namespace qz::decoder {

// One parameter of a command. Digit fields carry their number (-1 when a
// position holds something other than a digit); text fields their text as
// UTF-8 (converted from the printer's 8-bit code page).
struct Field {
  std::string name;
  long long value = 0;
  std::string text;
  bool is_text = false;
};

struct Command {
  std::size_t offset = 0;  // of the first byte (ESC, or the form feed)
  std::size_t length = 0;  // bytes, the data of an image command included
  std::string code;        // "ESC E", "FF", or "" for bytes that are no command
  std::string name;        // "Copies", "Image", "FormFeed", "Unknown", ...
  std::vector<Field> fields;

  const Field* Find(std::string_view field) const;
  // The field's number, or `fallback` when the command has no such field.
  long long Value(std::string_view field, long long fallback = -1) const;
  std::string Text(std::string_view field) const;
};

struct Problem {
  std::size_t offset = 0;
  std::string message;
};

// One printed page.
struct PageImage {
  std::size_t number = 0;  // 1 for the first page of the file
  std::size_t offset = 0;  // of the form feed that ended it
  int width = 0;           // pixels, from the page size command
  int height = 0;
  int dpi = 0;             // from the print mode command
  bool colour = false;     // false in the one-bit print modes
  bool assembled = false;  // false when the page had no known or no allowed size
  // Colour pages: width × height × 3 bytes, red green blue, white where no
  // image painted. Empty for one-bit pages.
  std::vector<std::uint8_t> rgb;
  // Black plane: (width + 7) / 8 bytes a line, leftmost pixel in the most
  // significant bit, set bit = black.
  std::vector<std::uint8_t> black;
  // Planes the page's decoded pixels need, and the plane list command that
  // came with the page (when one did).
  PlaneUse planes_seen;
  bool has_plane_list = false;
  PlaneUse planes_listed;

  std::size_t BlackStride() const { return (static_cast<std::size_t>(width) + 7) / 8; }
  bool Black(int x, int y) const;
  // The printed colour: black where the black plane is set, else the colour plane (or white).
  Rgb Pixel(int x, int y) const;
};

struct ReadOptions {
  // When false, only the commands are listed and checked; no page is assembled.
  bool assemble_pages = true;
  // Pages larger than this are not assembled (reported as a problem).
  std::size_t max_page_pixels = std::size_t{128} << 20;
  // When set, every page is handed over here as soon as its form feed is read
  // instead of being kept in the result.
  std::function<void(PageImage&&)> on_page;
};

struct JobContents {
  std::vector<Command> commands;
  std::vector<PageImage> pages;  // empty when ReadOptions::on_page took them
  std::size_t page_count = 0;    // form feeds read
  std::vector<Problem> problems;
  bool ok() const { return problems.empty(); }
};

JobContents ReadJob(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

// One line of text for a listing: offset, code, name and fields.
std::string FormatCommand(const Command& command);
std::string FormatProblem(const Problem& problem);

}  // namespace qz::decoder
