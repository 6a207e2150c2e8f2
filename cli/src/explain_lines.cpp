#include "vyrnak/cli/explain_lines.h"

#include <ostream>

#include "vyrnak/translator.h"

namespace vyrnak::cli {

void append_json_string(std::string& into, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  into.push_back('"');
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': into.append("\\\""); break;
      case '\\': into.append("\\\\"); break;
      case '\n': into.append("\\n"); break;
      case '\r': into.append("\\r"); break;
      case '\t': into.append("\\t"); break;
      case '\b': into.append("\\b"); break;
      case '\f': into.append("\\f"); break;
      default:
        if (byte < 0x20) {
          into.append("\\u00");
          into.push_back(kHex[byte >> 4]);
          into.push_back(kHex[byte & 15]);
        } else {
          into.push_back(ch);  // UTF-8 as it is
        }
    }
  }
  into.push_back('"');
}

namespace {

void append_marks(std::string& line, const SegmentMarks& marks) {
  line.append(",\"marks\":[");
  bool first = true;
  for (const auto& [set, name] :
       {std::pair{marks.stress, "\"stress\""}, std::pair{marks.bind, "\"bind\""},
        std::pair{marks.drift, "\"drift\""}}) {
    if (!set) continue;
    if (!first) line.push_back(',');
    line.append(name);
    first = false;
  }
  line.push_back(']');
}

}  // namespace

void write_explanation(std::string_view english, std::ostream& out) {
  std::string line;
  explain_to_vyrnak_each(english, [&](ExplainedSegment& segment) {
    line.clear();
    line.append("{\"english\":");
    append_json_string(line, segment.english);
    line.append(",\"roman\":");
    append_json_string(line, segment.roman);
    line.append(",\"glyphs\":");
    append_json_string(line, segment.glyphs);
    line.append(",\"source\":");
    append_json_string(line, source_name(segment.source));
    const bool keyed =
        segment.source != SegmentSource::mutation && segment.source != SegmentSource::text;
    if (keyed) {
      line.append(",\"key\":");
      append_json_string(line, segment.key);
    }
    if (segment.source == SegmentSource::mutation) {
      line.append(",\"steps\":[");
      for (std::size_t k = 0; k < segment.steps.size(); ++k) {
        if (k != 0) line.push_back(',');
        append_json_string(line, segment.steps[k]);
      }
      line.push_back(']');
    }
    append_marks(line, segment.marks);
    line.append(",\"back\":");
    append_json_string(line, segment.back);
    line.append("}\n");
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  });
}

}  // namespace vyrnak::cli
