/*
 * These tests build synthetic studies in memory with generate_study and compare the facts held in
 * Study with the JSON documents made from them. Most checks go through the served documents, so
 * the generator and the *_json functions are tested together. The studies are pure functions of
 * seed, size and a few options, so a failing case can be rebuilt from the options in its test.
 * Several tests also count what they met, because a loop over patients proves nothing if the
 * wanted case never occurs.
 */
#include "study_data.h"

#include <set>

#include <gtest/gtest.h>

namespace ov::study {
namespace {

// Recounts an organization the way the dashboard's coherence check does, but
// from the inclusion objects as served: terminated first, then the French
// status label.
Counters count_from_inclusions(const Study& study, const Organization& o) {
  Counters c;
  for (std::size_t i : o.patients) {
    const Json inc = inclusion_json(study, study.patients[i]);
    ++c.total;
    const std::string label = inc["statusLabel"].get<std::string>();
    // A terminated patient adds to the total and to this counter only, whatever the label says.
    // The four categories therefore sum to the total: an "INCLUSE" patient who is terminated gives
    // total 1, prematurely_terminated 1, included 0.
    if (inc["isPrematurelyTerminated"].get<bool>()) ++c.prematurely_terminated;
    else if (label == "PRÉ-INCLUSE") ++c.pre_included;
    else if (label == "INCLUSE") ++c.included;
    else ++c.not_included;
  }
  return c;
}

// The braces fill Counters by position, so the JSON keys must stay in the order in which Counters
// declares its members. All five are ints, and swapping two would still compile.
Counters reported(const Json& statistics_response) {
  const Json& s = statistics_response.at("statistic");
  return Counters{s["totalInclusions"], s["preIncluded"], s["included"], s["prematurelyTerminated"], s["notIncluded"]};
}

TEST(StudyData, SameSeedGivesTheSameStudyAndDocuments) {
  const Study a = generate_study({.seed = 7, .size = 12});
  const Study b = generate_study({.seed = 7, .size = 12});
  EXPECT_EQ(expected_dump(a), expected_dump(b));
  ASSERT_EQ(a.patients.size(), b.patients.size());
  // The full documents are compared for patients 0, 97, 194 and so on, while expected_dump above
  // already covers a summary of each patient.
  for (std::size_t i = 0; i < a.patients.size(); i += 97) {
    EXPECT_EQ(record_response_json(a, a.patients[i]), record_response_json(b, b.patients[i]));
    EXPECT_EQ(questionnaires_response_json(a, a.patients[i], nullptr), questionnaires_response_json(b, b.patients[i], nullptr));
    EXPECT_EQ(laboratory_request_json(a, a.patients[i]), laboratory_request_json(b, b.patients[i]));
  }
  const Study c = generate_study({.seed = 8, .size = 12});
  // Only the patients are compared here, so the test does not require a new seed to change the
  // organizations too.
  EXPECT_NE(expected_dump(a)["patients"], expected_dump(c)["patients"]);
}

TEST(StudyData, ReportedCountersAgreeWithTheServedInclusions) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    const Study s = generate_study({.seed = seed, .size = 20});
    for (std::size_t i = 0; i < s.organizations.size(); ++i)
      EXPECT_EQ(reported(statistics_response_json(s, i)), count_from_inclusions(s, s.organizations[i]))
          << "seed " << seed << ", organization " << s.organizations[i].name;
  }
}

TEST(StudyData, StatsMismatchDistortsExactlyThatManyOrganizations) {
  const Study s = generate_study({.seed = 4, .size = 20, .stats_mismatch = 3});
  int differing = 0;
  // Whole Counters are compared, so an organization with several distorted figures still counts
  // once.
  for (std::size_t i = 0; i < s.organizations.size(); ++i)
    if (!(reported(statistics_response_json(s, i)) == count_from_inclusions(s, s.organizations[i]))) ++differing;
  EXPECT_EQ(differing, 3);
}

TEST(StudyData, OneOrganizationAboveAFullPageWhenTheSizeAllows) {
  auto above_1000 = [](const Study& s) {
    int n = 0;
    // The comparison yields 0 or 1, so n counts centres strictly above 1000 patients; a centre of
    // exactly 1000 would not count.
    for (const Organization& o : s.organizations) n += o.patients.size() > 1000;
    return n;
  };
  EXPECT_EQ(above_1000(generate_study({.seed = 1, .size = 20})), 1);
  EXPECT_EQ(above_1000(generate_study({.seed = 9, .size = 8})), 1);
  EXPECT_EQ(above_1000(generate_study({.seed = 1, .size = 3})), 0);
  const Study s = generate_study({.seed = 1, .size = 20});
  // At least one centre without patients must exist, so that readers of the study meet an empty
  // inclusions list.
  int empty = 0;
  for (const Organization& o : s.organizations) empty += o.patients.empty();
  EXPECT_GE(empty, 1);
}

TEST(StudyData, CappedCentresMakeABalancedStudy) {
  const Study s = generate_study({.seed = 1, .size = 40, .max_centre_patients = 60});
  std::size_t largest = 0;
  for (const Organization& o : s.organizations) largest = std::max(largest, o.patients.size());
  EXPECT_EQ(largest, 60u);  // the oversized centre is cut down too
  // The cap must not empty the study: 40 centres of at most 60 allow 2400 patients, and more than
  // 800 are required, an average above 20 per centre.
  EXPECT_GT(s.patients.size(), 40u * 20);
}

TEST(StudyData, OneCentreCanHoldHalfThePatients) {
  const Study s = generate_study({.seed = 1, .size = 12, .max_centre_patients = 30, .one_centre_holds_half = true});
  // If the first centre equals the sum of the others, twice its size is the whole study. The
  // equality is exact, with no rounding allowed.
  EXPECT_EQ(s.organizations[0].patients.size() * 2, s.patients.size());
  EXPECT_GT(s.organizations[0].patients.size(), 30u);  // above the cap of the others
}

TEST(StudyData, IdentifiersAreUniqueAndNamesKeepTheirAccents) {
  const Study s = generate_study({.seed = 5, .size = 30});
  std::set<std::string> ids, pseudos, tubes, orgs;
  for (const Patient& p : s.patients) {
    // insert().second is false for a value already in the set, so the first duplicate fails. Tube
    // identifiers are checked for each patient, including those whose record does not show one,
    // since lookups by tube need one owner per key.
    EXPECT_TRUE(ids.insert(p.id).second);
    EXPECT_TRUE(pseudos.insert(p.pseudo).second);
    EXPECT_TRUE(tubes.insert(p.tube_id).second);
  }
  for (const Organization& o : s.organizations) EXPECT_TRUE(orgs.insert(o.id).second);
  EXPECT_EQ(s.organizations.size(), 30u);
  EXPECT_TRUE(std::any_of(s.patients.begin(), s.patients.end(),
                          [](const Patient& p) { return p.first_name.find("é") != std::string::npos; }));
  EXPECT_EQ(status_label(InclusionStatus::PreIncluded), "PRÉ-INCLUSE");
}

// Even a three-centre study holds every gap the dashboard must cope with.
TEST(StudyData, SmallStudyHoldsEveryDataGap) {
  const Study s = generate_study({.seed = 11, .size = 3});
  std::set<std::string> seen;
  for (const Patient& p : s.patients) {
    const Json rec = record_response_json(s, p).at("record");
    const Json inc = inclusion_json(s, p);
    // The order of these branches matters: each one rules out a shape that the next would index
    // into. Reading an absent key of a const Json, or element 0 of an empty list, has no defined
    // result.
    if (!rec.contains("clinicResearchData")) seen.insert("no clinicResearchData");
    else if (rec["clinicResearchData"].empty()) seen.insert("empty clinicResearchData");
    else if (rec["clinicResearchData"][0]["requestMetaData"]["tubeId"].is_null()) seen.insert("null tubeId");
    else {
      const std::string tube = rec["clinicResearchData"][0]["requestMetaData"]["tubeId"];
      EXPECT_EQ(tube, p.tube_id);
      if (tube.find('/') != std::string::npos) seen.insert("slash in tube");
      // A tube that appears in the record but not in the study's index is what the laboratory
      // service treats as a missing request.
      if (s.find_patient_by_tube(tube) == nullptr) seen.insert("missing request");
      else EXPECT_EQ(laboratory_request_json(s, p)["tubeId"], tube);
    }
    if (!rec.contains("protocol_inclusions")) seen.insert("no protocol_inclusions");
    else if (!rec["protocol_inclusions"][0]["blockedQcmVersions"].empty()) seen.insert("blocked versions");
    // Termination becomes part of the key, so a terminated "INCLUSE" patient does not satisfy the
    // plain "INCLUSE" entry expected below.
    seen.insert(inc["statusLabel"].get<std::string>() + (inc["isPrematurelyTerminated"].get<bool>() ? " - terminated" : ""));
  }
  for (const char* expected : {"no clinicResearchData", "empty clinicResearchData", "null tubeId", "slash in tube",
                               "missing request", "no protocol_inclusions", "blocked versions", "PRÉ-INCLUSE",
                               "INCLUSE", "NON INCLUSE", "INCLUSE - terminated", "PRÉ-INCLUSE - terminated"})
    EXPECT_TRUE(seen.count(expected)) << expected;
}

TEST(StudyData, BlockedQuestionnairesAreServedInTheRequestedVersion) {
  const Study s = generate_study({.seed = 11, .size = 3});
  const Patient* blocked = nullptr;
  // The last patient with two blocked versions is kept. The pointer stays valid because s is const
  // and outlives it.
  for (const Patient& p : s.patients)
    if (p.blocked_versions.size() == 2) blocked = &p;   // EQ-5D-5L and consent
  ASSERT_NE(blocked, nullptr);
  const Json requested = record_response_json(s, *blocked)["record"]["protocol_inclusions"][0]["blockedQcmVersions"];
  auto versions = [](const Json& items) {
    std::map<std::string, int> out;
    // Items whose questionnaire id is not a string are skipped. The map is keyed by name, so a
    // repeated name would keep the version of the later item.
    for (const Json& item : items)
      if (item["questionnaire"]["id"].is_string()) out[item["questionnaire"]["name"]] = item["questionnaire"]["version"];
    return out;
  };
  const auto frozen = versions(questionnaires_response_json(s, *blocked, requested));
  const auto current = versions(questionnaires_response_json(s, *blocked, nullptr));
  // The same patient is asked twice. With the blocked list EQ-5D-5L comes in version 1, without it
  // in version 2, and HADS, which is not blocked, must be the same in both answers.
  EXPECT_EQ(frozen.at("EQ-5D-5L"), 1);
  EXPECT_EQ(current.at("EQ-5D-5L"), 2);
  EXPECT_EQ(frozen.at("Consentement éclairé"), 2);
  EXPECT_EQ(frozen.at("HADS – Anxiété et dépression"), current.at("HADS – Anxiété et dépression"));
}

TEST(StudyData, QuestionnaireItemsCarryTheMembersTheDashboardReads) {
  const Study s = generate_study({.seed = 2, .size = 4});
  int scores = 0;
  for (const Patient& p : s.patients) {
    for (const Json& item : questionnaires_response_json(s, p, nullptr)) {
      // ASSERT leaves the test at once, which keeps the lines below from indexing absent members.
      ASSERT_TRUE(item.contains("questionnaire") && item.contains("answers"));
      const Json& q = item["questionnaire"];
      EXPECT_TRUE(q.contains("id") && q.contains("name") && q.contains("category"));
      // Answers may be something other than an object, or an object without a score. Only scored
      // items are checked further, and the count makes sure that some exist.
      if (item["answers"].is_object() && item["answers"].contains("score")) {
        EXPECT_TRUE(item["answers"]["score"].contains("total") && item["answers"]["score"].contains("max"));
        ++scores;
      }
    }
  }
  EXPECT_GT(scores, 0);
}

TEST(StudyData, DisplayDatesAndFollowUpFormsMatchThePatientsFacts) {
  const Study s = generate_study({.seed = 3, .size = 8});
  int planned = 0, completed = 0;
  for (const Patient& p : s.patients) {
    const Json dates = inclusion_json(s, p)["displayDates"];
    const std::string& pre = p.pre_inclusion_date;
    // The display date is cut from the ISO text by position: "2023-04-17T..." gives "17", "04" and
    // "2023", hence "17/04/2023".
    EXPECT_EQ(dates["preInclusion"], pre.substr(8, 2) + "/" + pre.substr(5, 2) + "/" + pre.substr(0, 4));
    EXPECT_EQ(dates["inclusion"].is_null(), p.inclusion_date.empty());
    EXPECT_EQ(dates["termination"].is_null(), p.termination_date.empty());
    int follow_ups = 0;
    for (const Json& item : questionnaires_response_json(s, p, nullptr)) {
      if (item["questionnaire"]["category"] != "follow_up") continue;
      ++follow_ups;
      const bool answered = item["status"] == "completed";
      EXPECT_EQ(item["answers"].is_object(), answered);
      (answered ? completed : planned) += 1;
    }
    // Only the status decides: an included patient has exactly one follow-up form even when
    // terminated later, and the other patients have none.
    EXPECT_EQ(follow_ups, p.status == InclusionStatus::Included ? 1 : 0) << p.pseudo;
  }
  // Both kinds must occur, otherwise the check of answers against status would have covered one
  // side only.
  EXPECT_GT(planned, 0);
  EXPECT_GT(completed, 0);
}

TEST(StudyData, LaboratoryNamesCarryTheirCityInParentheses) {
  const Study s = generate_study({.seed = 1, .size = 3});
  for (const Patient& p : s.patients) {
    const Json rec = record_response_json(s, p)["record"];
    // Patients without laboratory data have no name to check, and element 0 is read only after
    // this test.
    if (!rec.contains("clinicResearchData") || rec["clinicResearchData"].empty()) continue;
    const std::string lab = rec["clinicResearchData"][0]["requestMetaData"]["laboratory"];
    EXPECT_TRUE(lab.ends_with("(Lyon)") || lab.ends_with("(Paris)")) << lab;
  }
}

}  // namespace
}  // namespace ov::study
