// Shared pieces of the collection's tests: the project's scratch folders and
// log capture, and a field mapping stand-in that shows which sources it was
// given.
#pragma once

#include "dashboard/collection/inclusion_processing.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"

namespace ov::test {

// A field mapping that copies what the record is built from.
inline InclusionMapper source_echo_mapper() {
  return [](Json& out, const Json& inclusion_data, const Json* record, const Json* request,
            const Json* questionnaires, const Json* six_month_visit) {
    out["Patient_Identification"] = {{"Organisation_Name", inclusion_data.value("organization_name", Json(""))},
                                     {"Pseudo", inclusion_data.value("pseudo", Json(""))}};
    out["Inclusion"] = {{"Inclusion_Date", inclusion_data.value("date", Json("undefined"))}};
    out["Sources"] = {{"inclusion_data", inclusion_data},
                      {"has_record", record != nullptr},
                      {"request", request ? *request : Json(nullptr)},
                      {"has_questionnaires", questionnaires != nullptr},
                      {"has_six_month_visit", six_month_visit != nullptr}};
  };
}

}  // namespace ov::test
