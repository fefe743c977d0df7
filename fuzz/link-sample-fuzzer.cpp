// The core's link measurements: whatever JSON a "link_metrics" element holds, a link's record
// takes it, rates it, judges and sums up the link without fault; and its ring, which reads a new
// sample into its oldest one once full, always holds exactly what the last sample reads as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/foundation/pipe-frame.h"
#include "gui/app/link-record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json::Value links;
  if (!ParseJsonBody(data, size, &links)) return 0;
  // One record across inputs: after 900 of them every sample rewrites an older one.
  static LinkRecord* record = new LinkRecord();
  const Json::Value single[] = {links};
  for (const Json::Value& element : links.isArray() ? links : Json::Value(Json::arrayValue)) {
    const Json::Value& sample = element.isObject() ? element["sample"] : element;
    LinkRecord::SampleQuality(sample);
    const int32_t before = record->sample_count;
    record->AddSample(sample);
    if (sample.isObject() && !(record->Samples().back() == LinkSample::Of(sample))) std::abort();
    if (!sample.isObject() && record->sample_count != before) std::abort();
  }
  for (const Json::Value& sample : single) {
    record->AddSample(sample);
    if (sample.isObject() && !(record->Samples().back() == LinkSample::Of(sample))) std::abort();
  }
  record->Verdict();
  record->Report();
  return 0;
}
