/*
 * Turns a SimulationResult into compact JSON by appending to one string. A ResultWriter holds a
 * reference to that string. Its result method writes the top-level object member by member and
 * hands each step, alert and sensitivity report to a private writer. Shared helpers handle the
 * comma before each key, generic arrays and null for absent optionals. write_result sizes the
 * buffer up front and runs one writer over it.
 */
#include "result/result_writer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.hpp"
#include "result/result_names.hpp"

namespace kestrova {

namespace {

// Members are written in declaration order; every member is always present, absent
// optionals as null.
class ResultWriter {
  public:
    // Only a reference is stored, so the string must outlive the writer, as it does inside
    // write_result.
    explicit ResultWriter(std::string& out) : out_(out) {}

    void result(const SimulationResult& r) {
        out_ += '{';
        // Only the first key of an object passes true; every later key writes its own leading
        // comma.
        key("timeline", true);
        array(r.timeline, [this](const TimelineStep& s) { step(s); });
        key("point_of_no_return");
        optional_size(r.point_of_no_return);
        key("goal_reached_at");
        optional_size(r.goal_reached_at);
        key("recommended_path");
        // An absent path is written as null, which stays distinct from a present but empty path
        // written as [].
        nullable(r.recommended_path, [this](const std::vector<std::string>& path) {
            array(path, [this](const std::string& name) { json::append_string(out_, name); });
        });
        key("is_approximate");
        boolean(r.is_approximate);
        key("verdict");
        json::append_string(out_, r.verdict);
        key("recommendation");
        json::append_string(out_, r.recommendation);
        key("calculation_mode");
        json::append_string(out_, execution_mode_name(r.calculation_mode));
        key("trust_level");
        json::append_string(out_, trust_level_name(r.trust_level));
        key("error_bounds");
        // The error bounds object is written inline with the same key helper, so it too starts
        // with a key marked first.
        out_ += '{';
        key("epsilon", true);
        json::append_double(out_, r.error_bounds.epsilon);
        key("confidence");
        json::append_double(out_, r.error_bounds.confidence);
        out_ += '}';
        key("alerts");
        array(r.alerts, [this](const SystemAlert& a) { alert(a); });
        key("sensitivity_report");
        nullable(r.sensitivity_report, [this](const SensitivityReport& s) { sensitivity(s); });
        out_ += '}';
    }

  private:
    // Escaping the name is left to append_string, so the same path is used for literal keys and
    // data names.
    void key(std::string_view name, bool first = false) {
        if (!first) out_ += ',';
        json::append_string(out_, name);
        out_ += ':';
    }

    // Widening to 64 bits writes the same digits whatever the width of size_t.
    void size(std::size_t value) { json::append_unsigned(out_, static_cast<std::uint64_t>(value)); }

    // `items` as an array, each written by `write_item`.
    template <class Items, class WriteItem>
    void array(const Items& items, WriteItem write_item) {
        // Works on any range the loop can walk. An empty range writes [].
        out_ += '[';
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_ += ',';
            first = false;
            write_item(item);
        }
        out_ += ']';
    }

    // The value written by `write`, or null when absent.
    template <class T, class Write>
    void nullable(const std::optional<T>& value, Write write) {
        // The present value is written by the caller's lambda, so one helper covers sizes,
        // strings, paths and the sensitivity report.
        if (value) {
            write(*value);
        } else {
            out_ += "null";
        }
    }

    void optional_size(const std::optional<std::size_t>& value) {
        nullable(value, [this](std::size_t v) { size(v); });
    }

    void optional_string(const std::optional<std::string>& value) {
        nullable(value, [this](const std::string& v) { json::append_string(out_, v); });
    }

    void boolean(bool value) { out_ += value ? "true" : "false"; }

    void step(const TimelineStep& s) {
        out_ += '{';
        key("t", true);
        size(s.t);
        key("future_width");
        size(s.future_width);
        key("thickness");
        json::append_double(out_, s.thickness);
        key("risk_spike");
        json::append_double(out_, s.risk_spike);
        key("goal_distance");
        json::append_double(out_, s.goal_distance);
        key("is_on_recommended_path");
        boolean(s.is_on_recommended_path);
        key("entropy");
        json::append_double(out_, s.entropy);
        key("dominant_root_cause");
        optional_string(s.dominant_root_cause);
        key("status");
        json::append_string(out_, s.status);
        out_ += '}';
    }

    void alert(const SystemAlert& a) {
        out_ += '{';
        key("type", true);
        json::append_string(out_, a.type);
        key("message");
        json::append_string(out_, a.message);
        key("detail");
        optional_string(a.detail);
        out_ += '}';
    }

    void sensitivity(const SensitivityReport& s) {
        out_ += '{';
        key("primary_culprits", true);
        out_ += '{';
        bool first = true;
        // Entries come out in NamedMap insertion order. assign keeps one entry per name, so the
        // object never repeats a key.
        for (const auto& [name, count] : s.primary_culprits) {
            if (!first) out_ += ',';
            first = false;
            json::append_string(out_, name);
            out_ += ':';
            size(count);
        }
        out_ += '}';
        key("mean_thickness");
        json::append_double(out_, s.mean_thickness);
        key("peak_fragility");
        json::append_double(out_, s.peak_fragility);
        out_ += '}';
    }

    std::string& out_;
};

}  // namespace

std::string write_result(const SimulationResult& result) {
    std::string out;
    // A capacity guess of 256 bytes plus 256 per step; the string still grows if the document is
    // longer.
    out.reserve(256 + 256 * result.timeline.size());
    // The temporary writer appends into out and is gone before out is returned.
    ResultWriter(out).result(result);
    return out;
}

}  // namespace kestrova
