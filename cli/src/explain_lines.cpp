/*
 * Writes one JSON object a line for the segments that explain_to_vyrnak_views passes to a
 * callback. Each object is put together by hand in one string, with segment texts going through
 * append_json_string, and reaches the stream in a single write. The fields have a fixed order;
 * "key" and "steps" depend on the segment's source.
 */
#include "vyrnak/cli/explain_lines.h"

#include <ostream>

#include "vyrnak/json_text.h"
#include "vyrnak/translator.h"

namespace vyrnak::cli {
namespace {

// The names carry their own quotes, as they are appended raw. Stress and drift without bind give
// "marks":["stress","drift"]; no marks give an empty array, so the field is present either way.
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
  explain_to_vyrnak_views(english, [&](const ExplainedSegmentView& segment) {
    // One string serves all segments; clearing it drops the last line.
    line.clear();
    line.append("{\"english\":");
    append_json_string(line, segment.english);
    line.append(",\"roman\":");
    append_json_string(line, segment.roman);
    line.append(",\"glyphs\":");
    append_json_string(line, segment.glyphs);
    line.append(",\"source\":");
    append_json_string(line, source_name(segment.source));
    // Mutated words and plain text have no table entry behind them, so they get no "key".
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
