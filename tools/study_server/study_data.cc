/*
 * Generates a reproducible synthetic clinical study from a seed and renders it as the JSON
 * documents its services answer with. generate_study draws centres and patients from one random
 * stream, forces a set of awkward cases into one showcase centre, then builds the tube lookup and
 * the reported counters from the result. The response builders read the finished Study without
 * changing it. Patient detail comes from separate streams seeded with detail_seed, so documents
 * can be built in any order and repeated with equal results. expected_dump lists the same study as
 * plain facts, with reported and recounted figures side by side.
 */
#include "study_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>

#include "platform/text/ascii.h"

namespace ov::study {
namespace {

// splitmix64: small, fast and identical on every platform, unlike the
// standard distributions, so a seed gives the same study everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces by modulo, giving 0 to n - 1. For n == 0 it returns 0 without drawing, so the stream
  // does not advance in that case.
  int below(std::size_t n) { return n == 0 ? 0 : static_cast<int>(next() % n); }
  // Both ends are included: between(2, 45) can return 2 and 45. Callers pass lo <= hi.
  int between(int lo, int hi) { return lo + below(static_cast<std::size_t>(hi - lo + 1)); }
  // Keeps the top 53 bits, as many as a double holds exactly, and scales by 2^-53. The result is
  // at least 0 and always below 1, so chance(0) never succeeds and chance(1) always does.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
  // Box-Muller transform: two uniform draws give one standard normal value. The sine half of the
  // pair is not kept, so each call advances the stream by exactly two.
  double normal() {
    // unit() can return 0, whose logarithm is minus infinity. The floor of 1e-12 also bounds the
    // result to about 7.4 in either direction.
    const double u1 = std::max(unit(), 1e-12);
    const double u2 = unit();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  }
  // Scales, rounds and scales back, so the value has at most the given number of decimals.
  // decimal(48, 115) with unit() at 0.5 gives 81.5. Rounding can reach hi itself even though
  // unit() stays below 1.
  double decimal(double lo, double hi, int digits = 1) {
    const double scale = std::pow(10.0, digits);
    return std::round((lo + unit() * (hi - lo)) * scale) / scale;
  }
  // The vector must not be empty, because below(0) would still index element 0. The result refers
  // into v: when a temporary list is passed, the value has to be copied before the full expression
  // ends, as the JSON builders do.
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(below(v.size()))]; }
  // Takes one draw per digit, so a 24-digit id moves the stream on by 24. Changing an id's length
  // therefore changes whatever is drawn after it.
  std::string hex(int digits) {
    std::string out;
    for (int i = 0; i < digits; ++i) out += lower_hex_digit(static_cast<unsigned>(next()));
    return out;
  }

 private:
  std::uint64_t state_;
};

// Derives the seed of an independent stream from a base seed and a small tag. The tags used with
// detail_seed are 1 for the record, 2 for the laboratory request, 99 for the draft and 100 upwards
// for questionnaires; a new use needs a tag of its own or it would repeat another stream's draws.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) { return Rng(a ^ (b * 0x9E3779B97F4A7C15ull)).next(); }

// ---- Dates (days since 1970-01-01, proleptic Gregorian) ----

long days_from_civil(int y, int m, int d) {
  // January and February count as months of the previous year, so a year starts in March and the
  // leap day falls at its end. For 2024-01-01, y becomes 2023.
  y -= m <= 2;
  // Division rounds towards zero in C++, so negative years are shifted first to get a floor: year
  // -1 belongs to era -1, not 0.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Day of the March-based year, counted from 0. The 153 / 5 term reproduces the 31, 30, 31, 30,
  // 31 pattern of month lengths. 2024-01-01 gives (153 * 10 + 2) / 5 + 1 - 1 = 306.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years and 719468 the distance from 0000-03-01 to
  // 1970-01-01. For 2024-01-01: 5 * 146097 + 8706 - 719468 = 19723.
  return era * 146097 + doe - 719468;
}

// Exact inverse of days_from_civil, working back through era, year of era and day of year. Day
// 19723 gives era 5, day 8706 of the era, year 23 and day 306, hence 2024-01-01.
void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365. Without these corrections, days
  // late in an era would land in the following year.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the previous March-based year, so the calendar year is
  // one higher for them. This needs m, which is why it comes after the month.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The study's "today": fixed so that the data never depends on the clock.
const long kReferenceDay = days_from_civil(2025, 7, 15);
// Centres open up to 300 days after this day, and their records are created 10 to 120 days before
// it.
const long kStudyStartDay = days_from_civil(2023, 3, 1);
const long kEq5dV2Day = days_from_civil(2024, 1, 1);    // EQ-5D-5L replaced the 3-level form
// An inclusion before this day may be frozen on consent version 2; draw_gaps decides that by
// chance.
const long kConsentV3Day = days_from_civil(2024, 6, 1);

// Fixed-width fields with the year first make dates sort as plain strings.
// statistics_response_json and last_update rely on this when they compare time stamps as text.
std::string date_text(long day) {
  int y, m, d;
  civil_from_days(day, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Day and second of day as the services write time stamps: UTC, milliseconds.
std::string timestamp_text(long day, int second_of_day, int millis) {
  // second_of_day runs from 0 to 86399 and millis from 0 to 999. A second of day of 37020 with 250
  // ms is written as 10:17:00.250.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d.%03dZ", date_text(day).c_str(), second_of_day / 3600,
                second_of_day / 60 % 60, second_of_day % 60, millis);
  return buf;
}

// The time lies between 07:00:00 and 18:00:00 UTC, up to 999 ms past the last second.
// display_date_or_null takes its day straight from the UTC text and depends on this window staying
// clear of midnight in Paris.
std::string random_timestamp(Rng& rng, long day) {
  return timestamp_text(day, rng.between(7 * 3600, 18 * 3600), rng.below(1000));
}

// Reads just the first ten characters, so it accepts a plain date as well as a time stamp. An
// empty string makes it throw, so callers pass inclusion_date and termination_date only for
// patients whose status guarantees them.
long day_of(const std::string& iso) {
  return days_from_civil(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)));
}

// Completed years on the given day. Someone born on 1980-07-16 is 2025 - 1980 - 1 = 44 on
// 2025-07-15 and turns 45 the day after.
int age_at(const std::string& birth_date, long day) {
  int y, m, d;
  civil_from_days(day, y, m, d);
  int by = std::stoi(birth_date.substr(0, 4)), bm = std::stoi(birth_date.substr(5, 2)),
      bd = std::stoi(birth_date.substr(8, 2));
  return y - by - ((m < bm || (m == bm && d < bd)) ? 1 : 0);
}

// ---- Names ----

struct Centre {
  const char* name;
  // Copied unchanged into the organization, where organization_json serves it.
  const char* type;
  // laboratory_of compares this text exactly to choose a laboratory, so the spelling of Paris,
  // Suresnes and Antony has to match there.
  const char* city;
  // Text rather than a number, so that a leading zero such as in 03201 survives.
  const char* zip;
};

// Spelt as a service fed by many hands spells them: one name with
// surrounding blanks, one starting with a small letter.
const std::vector<Centre> kCentres = {
    {"CHU de Nantes – Hôtel-Dieu", "CHU", "Nantes", "44093"},
    {"Hôpital Européen Georges-Pompidou", "CHU", "Paris", "75015"},
    {"Centre Léon Bérard", "CLCC", "Lyon", "69008"},
    {"CHU de Besançon – Hôpital Jean-Minjoz", "CHU", "Besançon", "25030"},
    {"Hôpital de la Croix-Rousse", "CHU", "Lyon", "69004"},
    {"hôpital privé d'Antony", "Clinique", "Antony", "92160"},
    {" Centre hospitalier de Vichy ", "CH", "Vichy", "03201"},
    {"CHU de Saint-Étienne – Hôpital Nord", "CHU", "Saint-Étienne", "42055"},
    {"Groupe hospitalier Pitié-Salpêtrière", "CHU", "Paris", "75013"},
    {"CHU Grenoble Alpes", "CHU", "La Tronche", "38700"},
    {"Institut Curie", "CLCC", "Paris", "75005"},
    {"CHRU de Brest – Hôpital de la Cavale Blanche", "CHU", "Brest", "29609"},
    {"CH d'Évreux-Vernon", "CH", "Évreux", "27023"},
    {"CHU Amiens-Picardie", "CHU", "Amiens", "80054"},
    {"Hôpital Foch", "ESPIC", "Suresnes", "92150"},
    {"CHU d'Angers", "CHU", "Angers", "49933"},
    {"Hôpital Bichat – Claude-Bernard", "CHU", "Paris", "75018"},
    {"CHU de Caen – Côte de Nacre", "CHU", "Caen", "14033"},
    {"Clinique Sainte-Thérèse", "Clinique", "Sète", "34200"},
    {"CH de Châteauroux-Le Blanc", "CH", "Châteauroux", "36019"},
    {"CHU de Pointe-à-Pitre", "CHU", "Pointe-à-Pitre", "97159"},
    {"Centre François Baclesse", "CLCC", "Caen", "14076"},
    {"CHU de Montpellier – Hôpital Lapeyronie", "CHU", "Montpellier", "34295"},
    {"Hôpital Nord Franche-Comté", "CH", "Trévenans", "90400"},
    {"CHU de Reims – Hôpital Maison-Blanche", "CHU", "Reims", "51092"},
    {"Polyclinique du Parc Drevon", "Clinique", "Dijon", "21000"},
};

// The length of a name list is the modulus used by pick, so adding or removing an entry changes
// the names drawn for an existing seed. The number of draws stays the same, and so do all other
// fields.
const std::vector<std::string> kFemaleNames = {
    "Hélène", "Élodie", "Françoise", "Chloé", "Zoé", "Léa", "Anaïs", "Noémie", "Céline", "Béatrice",
    "Agnès", "Maëlle", "Inès", "Gaëlle", "Clémence", "Josée", "Mathilde", "Camille", "Marie-Thérèse",
    "Geneviève", "Aurélie", "Sophie", "Émilie", "Valérie", "Cécile"};
const std::vector<std::string> kMaleNames = {
    "Jérôme", "François", "Rémi", "Stéphane", "Gaël", "Loïc", "Benoît", "Théo", "André", "Hervé",
    "Cédric", "Joël", "Noël", "Aurélien", "Frédéric", "Jean-Loup", "Raphaël", "Sébastien", "Éric",
    "Jean-Marc", "Grégoire", "Thierry", "Mickaël", "Léon", "Hugo"};
const std::vector<std::string> kLastNames = {
    "Lefèvre", "Bérard", "Dupré", "Gérard", "Lemaître", "Chevrier", "Mézières", "Crémieux", "Bénard",
    "Rivière", "Ménard", "Périer", "Lacôte", "Brûlé", "Hébert", "Géraud", "Féret", "Desprès", "Morel",
    "Lambert", "Fontaine", "Roux", "Vasseur", "Jégou", "Le Bihan", "Kerhervé", "Ollivier", "N'Diaye",
    "Da Silva", "Nguyen", "Boucher", "Marchal", "Thévenin", "Collin", "Lécuyer", "Dubœuf", "Besnard",
    "Pâris", "Lévêque", "Huré"};
const std::vector<std::string> kTerminationReasons = {
    "Retrait du consentement", "Perdu de vue", "Décès", "Décision de l'investigateur",
    "Événement indésirable grave", "Déménagement hors de la région"};

// ---- Questionnaires ----

enum Qcm { kConsent, kEligibility, kDemographics, kHistory, kEq5d, kHads, kPain, kFollowUp };

// Indexed by Qcm, so entries must stay in the order of that enum. The last field is the version
// served when the request freezes no other. The ids also identify the entries of blocked_versions.
const std::vector<QuestionnaireDefinition> kCatalogue = {
    {"64b7f0c2a1e3d4c5b6a70001", "Consentement éclairé", "consent", 3},
    {"64b7f0c2a1e3d4c5b6a70002", "Critères d'inclusion et de non-inclusion", "eligibility", 2},
    {"64b7f0c2a1e3d4c5b6a70003", "Données démographiques", "demographics", 1},
    {"64b7f0c2a1e3d4c5b6a70004", "Antécédents médicaux", "medical_history", 2},
    {"64b7f0c2a1e3d4c5b6a70005", "EQ-5D-5L", "quality_of_life", 2},
    {"64b7f0c2a1e3d4c5b6a70006", "HADS – Anxiété et dépression", "psychology", 1},
    {"64b7f0c2a1e3d4c5b6a70007", "Évaluation de la douleur (EVA)", "pain", 1},
    {"64b7f0c2a1e3d4c5b6a70008", "Visite de suivi M3", "follow_up", 1},
};

// ---- Generation ----

std::vector<int> draw_patient_counts(Rng& rng, int size, const StudyOptions& options, std::size_t& showcase) {
  std::vector<int> counts(static_cast<std::size_t>(size));
  // Log-normal sizes: the median centre has about exp(3.6), or 36, patients, and one standard
  // deviation spans roughly 14 to 90. The clamp keeps each centre between 1 and 450 before the
  // special sizes below are set.
  for (auto& c : counts) c = std::clamp(static_cast<int>(std::exp(3.6 + 0.9 * rng.normal())), 1, 450);
  // Index 1 leaves centre 0 free to become the dominant one under one_centre_holds_half. A study
  // with a single centre has to use index 0.
  showcase = size >= 2 ? 1 : 0;
  if (size >= 8) counts[2] = rng.between(1050, 1250);   // the one centre above a full inclusions page
  if (size >= 6) counts[static_cast<std::size_t>(size - 1)] = 0;  // a centre that has not started
  if (size >= 15) counts[static_cast<std::size_t>(size - 4)] = 0;
  if (size >= 6) counts[4] = counts[3];                   // a tie for the sort by patients_count
  // force_showcase_cases does nothing with fewer than 14 patients, so the showcase centre is
  // raised to that number.
  if (size >= 1) counts[showcase] = std::max(counts[showcase], 14);
  // The cap is applied after the minimum of 14 and wins over it: a limit of 5 leaves the showcase
  // centre with 5 patients and so without forced cases. Zero or a negative value means no limit.
  if (options.max_centre_patients > 0) {
    for (auto& c : counts) c = std::min(c, options.max_centre_patients);
  }
  // The uneven study of a multi-centre trial where one centre recruits most.
  if (options.one_centre_holds_half && size >= 2) {
    // Runs after the cap so that the half is exact, which also lets centre 0 exceed the cap. With
    // 30 and 10 patients elsewhere it gets 40 of 80. The minimum of 1 covers a study whose other
    // centres are all empty.
    counts[0] = std::max(1, std::accumulate(counts.begin() + 1, counts.end(), 0));
  }
  return counts;
}

// Centres are taken in the order of kCentres, not at random. The id drawn here may be replaced by
// generate_study if it is already in use.
Organization make_organization(Rng& rng, std::size_t index) {
  Organization o;
  const Centre& c = kCentres[index % kCentres.size()];
  o.id = rng.hex(24);
  o.name = c.name;
  // Past the end of the list the names start again with a site number, so they stay distinct. With
  // 26 entries, index 26 reuses the first centre as site 2.
  if (index >= kCentres.size()) o.name += " – site " + std::to_string(index / kCentres.size() + 1);
  char code[24];
  // Counts from 1 and pads to three digits: index 1 gives 002. The code becomes part of every
  // pseudo of the centre.
  std::snprintf(code, sizeof code, "%03zu", index + 1);
  o.code = code;
  o.city = c.city;
  o.zip_code = c.zip;
  o.type = c.type;
  o.created_at = random_timestamp(rng, kStudyStartDay - rng.between(10, 120));
  return o;
}

// Must run before draw_dates and draw_gaps, which both branch on the status.
void draw_status(Rng& rng, Patient& p) {
  const double u = rng.unit();
  // One draw is split into ranges: 6 % not included, 24 % pre-included and 70 % included.
  p.status = u < 0.06 ? InclusionStatus::NotIncluded : u < 0.30 ? InclusionStatus::PreIncluded : InclusionStatus::Included;
  if (p.status == InclusionStatus::Included) p.prematurely_terminated = rng.chance(0.08);
  if (p.status == InclusionStatus::PreIncluded) p.prematurely_terminated = rng.chance(0.03);
}

// Fills the dates that the status calls for and leaves the others as they are. An empty string
// stands for a date that does not exist, so a caller that redraws must clear the old values first.
void draw_dates(Rng& rng, Patient& p, long pre_day) {
  p.pre_inclusion_date = random_timestamp(rng, pre_day);
  // Termination is counted from the latest step reached: inclusion when there was one, otherwise
  // pre-inclusion.
  long last_day = pre_day;
  if (p.status == InclusionStatus::Included) {
    // The caps at the reference day keep events out of the study's future. A patient pre-included
    // 5 days before it and drawn 30 days to inclusion is included on the reference day itself.
    last_day = std::min(kReferenceDay, pre_day + rng.between(2, 45));
    p.inclusion_date = random_timestamp(rng, last_day);
  }
  if (p.prematurely_terminated) {
    const long day = std::min(kReferenceDay, last_day + rng.between(10, 300));
    p.termination_date = random_timestamp(rng, day);
    p.termination_reason = rng.pick(kTerminationReasons);
  }
}

void draw_gaps(Rng& rng, Patient& p) {
  const double u = rng.unit();
  // Ranges of one draw: 3 % have no clinicResearchData key, 2 % an empty list, 3 % an entry
  // without tube id, and 92 % are complete.
  p.tube_in_record = u < 0.03   ? TubeInRecord::NoClinicResearchData
                     : u < 0.05 ? TubeInRecord::EmptyClinicResearchData
                     : u < 0.08 ? TubeInRecord::NoTubeId
                                : TubeInRecord::Present;
  // A request can be missing only where the record shows a tube that leads to it. The second draw
  // is skipped for other patients.
  p.request_missing = p.tube_in_record == TubeInRecord::Present && rng.chance(0.03);
  p.has_protocol_inclusions = !rng.chance(0.05);
  // Frozen versions are served inside protocol_inclusions, so a patient without that block must
  // not have any; sample_documents depends on this. The status test also protects day_of from an
  // empty inclusion date.
  if (!p.has_protocol_inclusions || p.status != InclusionStatus::Included) return;
  const long day = day_of(p.inclusion_date);
  // The two tests are independent. An inclusion on 2023-11-10 can freeze both forms, one on
  // 2024-03-10 only the consent, and one from 2024-06-01 on neither.
  if (day < kEq5dV2Day && rng.chance(0.6)) p.blocked_versions.push_back({kCatalogue[kEq5d].id, 1});
  if (day < kConsentV3Day && rng.chance(0.25)) p.blocked_versions.push_back({kCatalogue[kConsent].id, 2});
}

Patient make_patient(Rng& rng, long pre_day) {
  Patient p;
  p.sex = rng.chance(0.52) ? "F" : "M";
  p.first_name = rng.pick(p.sex == "F" ? kFemaleNames : kMaleNames);
  p.last_name = rng.pick(kLastNames);
  // 19 * 365 days is a few leap days short of 19 years, so the youngest patient is 18 at
  // pre-inclusion. The eligibility answers state age18OrMore as true for everybody and rely on
  // this lower bound.
  p.birth_date = date_text(pre_day - rng.between(19 * 365, 88 * 365));
  draw_status(rng, p);
  draw_dates(rng, p, pre_day);
  draw_gaps(rng, p);
  // Seeds all detail made later by the response builders. Keeping it apart from the main stream
  // means that building a document does not disturb the study.
  p.detail_seed = rng.next();
  return p;
}

// The showcase centre holds every gap at least once, so that even a tiny
// study exercises them.
void force_showcase_cases(std::vector<Patient*>& ps) {
  // The list is ordered newest first. Fourteen entries keep the fixed positions 0 to 9 well apart
  // from the last one, which is handled separately below.
  if (ps.size() < 14) return;
  auto set_status = [](Patient& p, InclusionStatus s, bool terminated) {
    p.status = s;
    p.prematurely_terminated = terminated;
  };
  ps[0]->tube_in_record = TubeInRecord::NoClinicResearchData;
  ps[1]->tube_in_record = TubeInRecord::Present;
  ps[1]->request_missing = true;
  ps[3]->tube_in_record = TubeInRecord::NoTubeId;
  ps[4]->has_protocol_inclusions = false;
  // Without the protocol_inclusions block there is nowhere to serve frozen versions, so they are
  // removed with it.
  ps[4]->blocked_versions.clear();
  ps[5]->tube_in_record = TubeInRecord::EmptyClinicResearchData;
  set_status(*ps[6], InclusionStatus::Included, true);
  set_status(*ps[7], InclusionStatus::PreIncluded, true);
  set_status(*ps[8], InclusionStatus::NotIncluded, false);
  for (int i : {6, 7, 8}) {
    Patient& p = *ps[static_cast<std::size_t>(i)];
    // These three patients got a new status, so the dates drawn for the old one no longer fit. The
    // redraw uses the patient's own seed and leaves the study's main stream alone.
    Rng rng(p.detail_seed);
    // draw_dates writes only the dates that apply. Without clearing, a patient turned from
    // included to pre-included would keep an inclusion date.
    p.inclusion_date.clear();
    p.termination_date.clear();
    p.termination_reason.clear();
    p.blocked_versions.clear();
    // The day is read before draw_dates overwrites the time stamp, so the pre-inclusion keeps its
    // day and gets a new time. The order of the patient list therefore still holds by day.
    draw_dates(rng, p, day_of(p.pre_inclusion_date));
  }
  // The oldest patient: included long ago, with questionnaires frozen in
  // the versions that were current then.
  Patient& blocked = *ps.back();
  set_status(blocked, InclusionStatus::Included, false);
  blocked.termination_date.clear();
  blocked.termination_reason.clear();
  blocked.inclusion_date = timestamp_text(day_of(blocked.pre_inclusion_date) + 7, 10 * 3600 + 17 * 60, 250);
  blocked.has_protocol_inclusions = true;
  // Both frozen versions are set outright, whatever the inclusion date, so the case does not
  // depend on the chances in draw_gaps.
  blocked.blocked_versions = {{kCatalogue[kEq5d].id, 1}, {kCatalogue[kConsent].id, 2}};
  // Position 9 receives the tube label with a slash in generate_study. It must be present in the
  // record and have a request, or that label could not be looked up.
  ps[9]->tube_in_record = TubeInRecord::Present;
  ps[9]->request_missing = false;
}

// Makes the reported counters of up to stats_mismatch centres disagree with their patient lists,
// one change per centre. The showcase centre and empty centres are passed over and do not use up
// the budget; if the centres run out, the rest is dropped.
void distort_reported_counters(Study& study, std::size_t showcase) {
  int left = study.options.stats_mismatch;
  for (std::size_t i = 0; i < study.organizations.size() && left > 0; ++i) {
    Organization& o = study.organizations[i];
    if (i == showcase || o.patients.empty()) continue;
    Counters& c = o.reported;
    // Cycles through three kinds of error as left counts down. With stats_mismatch 4, the first
    // centre reports an extra included patient, the second moves one from included to terminated,
    // the third shifts pre_included, and the fourth again has an extra patient.
    switch (left % 3) {
      case 1: ++c.included; ++c.total; break;                       // a patient counted but not listed
      // Only this counter moves, so the categories no longer add up to the total. At zero it goes
      // up instead of down, so it never becomes negative.
      case 2: c.pre_included += c.pre_included > 0 ? -1 : 1; break;
      default: ++c.prematurely_terminated; c.included = std::max(0, c.included - 1); break;
    }
    --left;
  }
}

}  // namespace

const std::vector<QuestionnaireDefinition>& questionnaire_catalogue() { return kCatalogue; }

std::string status_label(InclusionStatus s) {
  switch (s) {
    case InclusionStatus::PreIncluded: return "PRÉ-INCLUSE";
    case InclusionStatus::Included: return "INCLUSE";
    case InclusionStatus::NotIncluded: return "NON INCLUSE";
  }
  return "";
}

std::string status_code(InclusionStatus s) {
  switch (s) {
    case InclusionStatus::PreIncluded: return "PRE_INCLUDED";
    case InclusionStatus::Included: return "INCLUDED";
    case InclusionStatus::NotIncluded: return "NOT_INCLUDED";
  }
  return "";
}

// Returns null for an unknown id. The maps hold indexes, which stay right when the Study is moved,
// but the returned pointer is valid only as long as the patients vector is not changed.
const Patient* Study::find_patient(const std::string& id) const {
  auto it = patient_by_id.find(id);
  return it == patient_by_id.end() ? nullptr : &patients[it->second];
}

// Besides unknown labels, this returns null for patients whose record shows no tube or whose
// request is missing, because generate_study leaves them out of the map.
const Patient* Study::find_patient_by_tube(const std::string& tube_id) const {
  auto it = patient_by_tube.find(tube_id);
  return it == patient_by_tube.end() ? nullptr : &patients[it->second];
}

const Organization* Study::find_organization(const std::string& id) const {
  auto it = organization_by_id.find(id);
  return it == organization_by_id.end() ? nullptr : &organizations[it->second];
}

// Recounts from the patient list, independently of the reported counters. Premature termination is
// tested first, so an included patient who left counts as terminated and not as included. Each
// patient falls into exactly one group, and the four groups add up to the total.
Counters count_patients(const Study& study, std::size_t organization) {
  Counters c;
  for (std::size_t i : study.organizations[organization].patients) {
    const Patient& p = study.patients[i];
    ++c.total;
    if (p.prematurely_terminated) ++c.prematurely_terminated;
    else if (p.status == InclusionStatus::PreIncluded) ++c.pre_included;
    else if (p.status == InclusionStatus::Included) ++c.included;
    else ++c.not_included;
  }
  return c;
}

// Order matters throughout: each draw shifts all later ones, and the lookups and counters at the
// end must see the forced cases. The same options give the same study.
Study generate_study(const StudyOptions& options) {
  Study study;
  study.options = options;
  Rng rng(mix(options.seed, 0x5747));
  std::size_t showcase = 0;
  // A negative size is treated as an empty study, for which the centre loop and the showcase step
  // are both skipped.
  const int size = std::max(0, options.size);
  const std::vector<int> counts = draw_patient_counts(rng, size, options, showcase);
  // One sequence runs through all centres, which makes tube labels unique across the study. It
  // starts between 100000 and 899999, leaving room for at least 100000 patients before a seventh
  // digit appears.
  int tube_sequence = 100000 + rng.below(800000);
  for (int oi = 0; oi < size; ++oi) {
    const auto o_index = static_cast<std::size_t>(oi);
    Organization org = make_organization(rng, o_index);
    while (study.organization_by_id.count(org.id)) org.id = rng.hex(24);
    study.organization_by_id[org.id] = o_index;
    // The latest possible opening is 2023-12-26, well before the reference day, so the range of
    // pre-inclusion days below is never empty.
    const long first_day = kStudyStartDay + rng.between(0, 300);
    std::vector<long> days;
    for (int k = 0; k < counts[o_index]; ++k) days.push_back(rng.between(static_cast<int>(first_day), static_cast<int>(kReferenceDay - 5)));
    // Sorting first makes the running number in the pseudo follow the order of pre-inclusion, and
    // allows the list to be reversed further down without another sort.
    std::sort(days.begin(), days.end());
    std::vector<std::size_t> chronological;
    for (std::size_t k = 0; k < days.size(); ++k) {
      Patient p = make_patient(rng, days[k]);
      // Equals the position the patient gets in the push_back below. The lookup maps and the
      // centre's list store this number, so patients must not be reordered or removed afterwards.
      p.index = study.patients.size();
      p.organization = o_index;
      do p.id = rng.hex(24);
      while (study.patient_by_id.count(p.id));
      char buf[32];
      // The number restarts in each centre and counts from 1: the third patient of centre 002
      // becomes ORV-002-0003.
      std::snprintf(buf, sizeof buf, "ORV-%s-%04zu", org.code.c_str(), k + 1);
      p.pseudo = buf;
      // Takes the two-digit year of pre-inclusion. A patient of 2024 with sequence 123456 gets
      // OV24-123456.
      std::snprintf(buf, sizeof buf, "OV%s-%06d", date_text(days[k]).substr(2, 2).c_str(), tube_sequence++);
      p.tube_id = buf;
      study.patient_by_id[p.id] = p.index;
      chronological.push_back(p.index);
      study.patients.push_back(std::move(p));
    }
    // The service lists the most recent pre-inclusions first.
    org.patients.assign(chronological.rbegin(), chronological.rend());
    study.organizations.push_back(std::move(org));
  }
  if (!study.organizations.empty()) {
    std::vector<Patient*> ps;
    // The pointers are taken only now that all patients are stored. Doing it inside the loop would
    // leave them dangling when the vector grows.
    for (std::size_t i : study.organizations[showcase].patients) ps.push_back(&study.patients[i]);
    force_showcase_cases(ps);
    // One tube label carries a slash, which only a client that encodes the
    // path segment gets through.
    if (ps.size() > 9) ps[9]->tube_id.replace(4, 1, "/");
  }
  // Built after the forced cases, which change labels, tube states and missing requests. An
  // earlier map would still hold the label without its slash.
  for (const Patient& p : study.patients) {
    if (p.tube_in_record == TubeInRecord::Present && !p.request_missing) study.patient_by_tube[p.tube_id] = p.index;
  }
  // The reported counters start out as the true ones, counted after the forced status changes.
  // Only then may distort_reported_counters alter them, so the differences are exactly the ones
  // asked for.
  for (std::size_t i = 0; i < study.organizations.size(); ++i) study.organizations[i].reported = count_patients(study, i);
  distort_reported_counters(study, showcase);
  return study;
}

// ---- Service objects ----

Json organization_json(const Organization& o) {
  return Json{{"id", o.id},
              {"name", o.name},
              {"code", o.code},
              {"type", o.type},
              {"address", {{"city", o.city}, {"zipCode", o.zip_code}, {"country", "France"}}},
              {"isActive", true},
              {"createdAt", o.created_at}};
}

// Serves the reported counters, which may deliberately differ from the patient list. organization
// is an index into study.organizations and must be in range.
Json statistics_response_json(const Study& study, std::size_t organization) {
  const Organization& o = study.organizations[organization];
  std::string last;
  // Time stamps of this format compare correctly as text. For a centre without patients the string
  // stays empty and the date is served as null.
  for (std::size_t i : o.patients) last = std::max(last, study.patients[i].pre_inclusion_date);
  return Json{{"protocolId", study.options.protocol_id},
              {"center", o.id},
              {"statistic",
               {{"totalInclusions", o.reported.total},
                {"preIncluded", o.reported.pre_included},
                {"included", o.reported.included},
                {"prematurelyTerminated", o.reported.prematurely_terminated},
                {"notIncluded", o.reported.not_included},
                {"lastPreInclusionDate", last.empty() ? Json(nullptr) : Json(last)}}}};
}

namespace {

// Seeded from the centre's id, so inclusion_json and clinic_research_entry name the same
// investigator for a centre without storing one.
Json investigator_json(const Organization& o) {
  Rng rng(mix(std::hash<std::string>{}(o.id), 77));
  const bool female = rng.chance(0.5);
  return Json{{"title", "Dr"},
              {"firstName", rng.pick(female ? kFemaleNames : kMaleNames)},
              {"lastName", rng.pick(kLastNames)}};
}

Json date_or_null(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// "dd/mm/yyyy" of a time stamp, as the platform's screens show dates. The
// time stamps fall in working hours, so the UTC day is also the Paris day.
Json display_date_or_null(const std::string& iso) {
  // Rearranges the text without any conversion of time zone: 2024-03-09T08:15:00.000Z becomes
  // 09/03/2024.
  if (iso.empty()) return Json(nullptr);
  return Json(iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4));
}

std::string initials(const Patient& p) {
  auto first_letter = [](const std::string& s) {
    // A leading UTF-8 sequence is kept whole ("É").
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    // Continuation bytes have the bit pattern 10xxxxxx, which the mask 0xC0 isolates. Cutting
    // after one byte would split an accented capital and produce invalid UTF-8 in the JSON. An
    // empty name gives an empty initial.
    return s.substr(0, n);
  };
  return first_letter(p.first_name) + first_letter(p.last_name);
}

// The greatest of the three time stamps as text. Dates that do not exist are empty and sort before
// any real one, so they drop out by themselves.
std::string last_update(const Patient& p) {
  return std::max({p.pre_inclusion_date, p.inclusion_date, p.termination_date});
}

// Draws from the record's stream, and only for an included patient, since nobody else is
// randomized. The frozen versions listed here are what questionnaires_response_json expects to
// receive back.
Json protocol_inclusion_json(const Study& study, const Patient& p, Rng& rng) {
  Json blocked = Json::array();
  for (const BlockedVersion& b : p.blocked_versions) blocked.push_back({{"questionnaireId", b.questionnaire_id}, {"version", b.version}});
  Json inclusion{{"protocolId", study.options.protocol_id},
                 {"status", status_code(p.status)},
                 {"statusLabel", status_label(p.status)},
                 {"preInclusionDate", p.pre_inclusion_date},
                 {"inclusionDate", date_or_null(p.inclusion_date)},
                 {"randomization",
                  p.status == InclusionStatus::Included
                      ? Json{{"arm", rng.chance(0.5) ? "A" : "B"}, {"number", "R" + std::to_string(rng.between(1000, 9999))}}
                      : Json(nullptr)},
                 {"isPrematurelyTerminated", p.prematurely_terminated},
                 {"blockedQcmVersions", blocked}};
  return inclusion;
}

// Samples go to the study's central laboratory, except around Paris where a
// partner platform takes them; the city stands in parentheses.
std::string laboratory_of(const Organization& o) {
  for (const char* city : {"Paris", "Suresnes", "Antony"})
    if (o.city == city) return "Plateforme de biologie Orvanel (Paris)";
  return "Laboratoire central Orvanel (Lyon)";
}

// The caller leaves this entry out for the two states without data, so only Present and NoTubeId
// matter here.
Json clinic_research_entry(const Study& study, const Patient& p, const Organization& o, Rng& rng) {
  const long pre_day = day_of(p.pre_inclusion_date);
  Json meta{{"prescriptionDate", date_text(pre_day)},
            {"samplingDate", random_timestamp(rng, pre_day + rng.between(0, 3))},
            {"laboratory", laboratory_of(o)},
            {"prescriber", investigator_json(o)}};
  // With NoTubeId the key is still there but null, which a client must tell apart from an absent
  // list and an empty one.
  if (p.tube_in_record == TubeInRecord::Present) meta["tubeId"] = p.tube_id;
  else meta["tubeId"] = nullptr;
  const int height = p.sex == "F" ? rng.between(150, 180) : rng.between(160, 195);
  const double weight = rng.decimal(48, 115);
  return Json{{"protocolId", study.options.protocol_id},
              {"visit", "V0"},
              {"requestMetaData", meta},
              {"vitals",
               {{"weightKg", weight},
                {"heightCm", height},
                {"bmi", std::round(weight / (height / 100.0) / (height / 100.0) * 10) / 10},
                {"systolicBp", rng.between(100, 165)},
                {"diastolicBp", rng.between(60, 100)},
                {"heartRate", rng.between(52, 105)}}}};
}

}  // namespace

// Takes its values from the stored patient, so it agrees with the record and with expected_dump.
// The age is the one at pre-inclusion, not at the reference day.
Json inclusion_json(const Study& study, const Patient& p) {
  const Organization& o = study.organizations[p.organization];
  Json termination = p.prematurely_terminated
                         ? Json{{"date", p.termination_date}, {"reason", p.termination_reason}}
                         : Json(nullptr);
  return Json{{"id", p.id},
              {"pseudo", p.pseudo},
              {"protocolId", study.options.protocol_id},
              {"center", {{"id", o.id}, {"name", o.name}, {"code", o.code}}},
              {"status", status_code(p.status)},
              {"statusLabel", status_label(p.status)},
              {"isPrematurelyTerminated", p.prematurely_terminated},
              {"prematureTermination", termination},
              {"preInclusionDate", p.pre_inclusion_date},
              {"inclusionDate", date_or_null(p.inclusion_date)},
              {"displayDates",
               {{"preInclusion", display_date_or_null(p.pre_inclusion_date)},
                {"inclusion", display_date_or_null(p.inclusion_date)},
                {"termination", display_date_or_null(p.termination_date)}}},
              {"patient",
               {{"firstName", p.first_name},
                {"lastName", p.last_name},
                {"initials", initials(p)},
                {"sex", p.sex},
                {"birthDate", p.birth_date},
                {"age", age_at(p.birth_date, day_of(p.pre_inclusion_date))}}},
              {"investigator", investigator_json(o)},
              {"createdAt", p.pre_inclusion_date},
              {"updatedAt", last_update(p)}};
}

Json record_response_json(const Study& study, const Patient& p) {
  const Organization& o = study.organizations[p.organization];
  // A fresh stream on each call, so asking for the same record again returns the same document.
  Rng rng(mix(p.detail_seed, 1));
  Json record{{"id", rng.hex(24)},
              {"patientId", p.id},
              {"center", o.id},
              {"mode", "exchange"},
              {"state", "ongoing"},
              {"patient",
               {{"pseudo", p.pseudo},
                {"firstName", p.first_name},
                {"lastName", p.last_name},
                {"sex", p.sex},
                {"birthDate", p.birth_date},
                {"birthPlace", rng.pick(std::vector<std::string>{"Nantes", "Lyon", "Besançon", "Orléans", "Saint-Étienne", "Nîmes", "Fort-de-France"})}}}};
  // Three different shapes come out of this: no key at all, an empty array, or an array with one
  // entry.
  if (p.tube_in_record != TubeInRecord::NoClinicResearchData) {
    record["clinicResearchData"] = Json::array();
    if (p.tube_in_record != TubeInRecord::EmptyClinicResearchData) record["clinicResearchData"].push_back(clinic_research_entry(study, p, o, rng));
  }
  // The key is left out entirely when the patient has no such block; readers have to check for it
  // before indexing.
  if (p.has_protocol_inclusions) record["protocol_inclusions"] = Json::array({protocol_inclusion_json(study, p, rng)});
  record["documents"] = Json::array({Json{{"type", "consent"},
                                          {"fileName", "consentement_signé_" + p.pseudo + ".pdf"},
                                          {"uploadedAt", p.pre_inclusion_date}}});
  record["createdAt"] = p.pre_inclusion_date;
  record["updatedAt"] = last_update(p);
  return Json{{"record", record}, {"permissions", {{"canEdit", false}, {"canExport", true}}}};
}

namespace {

// The sum of five items lies between 5 and 5 * levels, so the maximum is 15 for the three-level
// form and 25 for the five-level one.
Json level_answers(Rng& rng, int levels, bool with_vas) {
  Json a = Json::object();
  int total = 0;
  for (const char* item : {"mobility", "selfCare", "usualActivities", "painDiscomfort", "anxietyDepression"}) {
    const int v = rng.between(1, levels);
    total += v;
    a[item] = v;
  }
  if (with_vas) a["vas"] = rng.between(20, 100);
  a["score"] = {{"total", total}, {"max", 5 * levels}};
  return a;
}

// Called only for completed forms. The version decides which fields exist, so one patient can give
// differently shaped answers depending on the version served.
Json answers_for(Qcm q, int version, const Patient& p, Rng& rng) {
  const long pre_day = day_of(p.pre_inclusion_date);
  switch (q) {
    case kConsent: {
      // Whoever was not excluded has signed. The draw happens only for patients who were not
      // included.
      Json a{{"consentSigned", p.status != InclusionStatus::NotIncluded || rng.chance(0.5)},
             {"consentDate", date_text(pre_day)},
             {"consentVersion", version >= 3 ? "3.1" : "2.0"}};
      if (version >= 3) a["signatureMode"] = rng.chance(0.8) ? "papier" : "électronique";
      return a;
    }
    case kEligibility:
      return Json{{"age18OrMore", true},
                  {"diagnosisConfirmed", p.status != InclusionStatus::NotIncluded},
                  {"inclusionCriteria", Json::array({"CI1", "CI2", "CI3"})},
                  {"nonInclusionCriteria", p.status == InclusionStatus::NotIncluded ? Json::array({"CNI4"}) : Json::array()},
                  {"eligible", p.status != InclusionStatus::NotIncluded}};
    case kDemographics:
      return Json{{"weightKg", rng.decimal(48, 115)},
                  {"heightCm", rng.between(150, 195)},
                  {"smokingStatus", rng.pick(std::vector<std::string>{"non-fumeur", "ancien fumeur", "fumeur actif"})},
                  {"educationLevel", rng.between(1, 5)},
                  {"livesAlone", rng.chance(0.3)},
                  {"profession", rng.pick(std::vector<std::string>{"employé(e)", "retraité(e)", "cadre", "artisan", "sans emploi"})}};
    case kHistory: {
      static const std::vector<std::string> conditions = {"hypertension artérielle", "diabète de type 2", "asthme",
                                                          "insuffisance rénale", "dépression", "hypothyroïdie"};
      Json list = Json::array();
      for (const auto& c : conditions)
        if (rng.chance(0.22)) list.push_back(c);
      Json a{{"comorbidities", list}, {"previousSurgery", rng.chance(0.4)}, {"allergies", rng.chance(0.2) ? Json("pénicilline") : Json(nullptr)}};
      if (version >= 2) a["familyHistory"] = rng.chance(0.35);
      return a;
    }
    // Version 1 has three levels per item and no visual scale; version 2 has five levels and adds
    // it.
    case kEq5d: return version >= 2 ? level_answers(rng, 5, true) : level_answers(rng, 3, false);
    case kHads:
      return Json{{"anxiety", {{"total", rng.between(0, 21)}, {"max", 21}}},
                  {"depression", {{"total", rng.between(0, 21)}, {"max", 21}}}};
    case kPain:
      return Json{{"intensity", rng.between(0, 10)},
                  {"location", rng.pick(std::vector<std::string>{"lombaire", "cervicale", "abdominale", "thoracique", "aucune"})},
                  {"treatment", rng.chance(0.5) ? Json("paracétamol") : Json(nullptr)}};
    case kFollowUp: {
      Json events = Json::array();
      if (rng.chance(0.3)) events.push_back({{"term", "Céphalées"}, {"grade", rng.between(1, 2)}});
      if (rng.chance(0.15)) events.push_back({{"term", "Nausées"}, {"grade", 1}});
      // The visit falls 83 to 97 days after inclusion, always before the 98 days that
      // follow_up_state waits for. Widening the spread beyond 7 days would allow a completed visit
      // after the day its form was entered.
      return Json{{"visitDate", date_text(day_of(p.inclusion_date) + 90 + rng.between(-7, 7))},
                  {"visitDone", true},
                  {"adverseEvents", events},
                  {"weightKg", rng.decimal(48, 115)}};
    }
  }
  return Json::object();
}

// The follow-up form is listed for included patients only. follow_up_state and the creation date
// read inclusion_date without a check and depend on that.
std::vector<Qcm> questionnaires_of(const Patient& p) {
  std::vector<Qcm> out = {kConsent, kEligibility};
  if (p.status == InclusionStatus::PreIncluded) out.push_back(kDemographics);
  if (p.status == InclusionStatus::Included)
    for (Qcm q : {kDemographics, kHistory, kEq5d, kHads, kPain, kFollowUp}) out.push_back(q);
  return out;
}

// The M3 form is created at inclusion and answered once the visit took place
// (98 days on); it stays "planned" until then and is "cancelled" for a
// patient who left the study before the visit. Either way it has no answers.
const char* follow_up_state(const Patient& p) {
  const long incl = day_of(p.inclusion_date);
  // Leaving on day 90 or later does not cancel the visit; the date test below then decides.
  if (p.prematurely_terminated && day_of(p.termination_date) < incl + 90) return "cancelled";
  // The comparison is strict: an inclusion on 2025-04-07 is completed, while one on 2025-04-08
  // reaches day 98 on the reference day itself and is still planned.
  return incl + 98 < kReferenceDay ? "completed" : "planned";
}

// The first well-formed entry for the questionnaire wins, and its integer is returned as given.
// Entries of the wrong shape are skipped, and a request that is not an array counts as freezing
// nothing.
int served_version(const QuestionnaireDefinition& def, const Json& requested_blocked) {
  if (requested_blocked.is_array()) {
    for (const Json& b : requested_blocked) {
      if (b.is_object() && b.value("questionnaireId", Json()).is_string() && b["questionnaireId"] == def.id &&
          b.value("version", Json()).is_number_integer())
        return b["version"].get<int>();
    }
  }
  return def.current_version;
}

}  // namespace

// Versions follow the caller's list and not the patient's own blocked_versions, so a client that
// fails to pass these on gets the current versions instead.
Json questionnaires_response_json(const Study& study, const Patient& p, const Json& requested_blocked) {
  (void)study;
  Json items = Json::array();
  const long pre_day = day_of(p.pre_inclusion_date);
  for (Qcm q : questionnaires_of(p)) {
    const QuestionnaireDefinition& def = kCatalogue[q];
    // Each form has its own stream, so its content does not depend on which other forms the
    // patient has.
    Rng rng(mix(p.detail_seed, 100 + static_cast<std::uint64_t>(q)));
    const int version = served_version(def, requested_blocked);
    // A pre-included patient's later forms are often still being filled in.
    const bool in_progress = p.status == InclusionStatus::PreIncluded && q != kConsent && rng.chance(0.25);
    const std::string state = q == kFollowUp ? follow_up_state(p) : in_progress ? "in_progress" : "completed";
    // Consent is signed at pre-inclusion, the M3 visit is entered after it took place.
    const long created_day = q == kConsent    ? pre_day
                             : q == kFollowUp ? day_of(p.inclusion_date) + 98
                                              : pre_day + rng.between(0, 10);
    const std::string created = random_timestamp(rng, created_day);
    // The id and the creation time are drawn before the answers, the only part whose draws depend
    // on the version. A form therefore keeps its id and dates whatever version is requested.
    items.push_back(Json{{"id", rng.hex(24)},
                         {"subject", p.id},
                         {"context", "clinic_research"},
                         {"status", state},
                         {"questionnaire", {{"id", def.id}, {"name", def.name}, {"category", def.category}, {"version", version}}},
                         {"answers", state != "completed" ? Json(nullptr) : answers_for(q, version, p, rng)},
                         {"createdAt", created},
                         {"updatedAt", created}});
  }
  // Now and then an abandoned draft without questionnaire identifier.
  Rng rng(mix(p.detail_seed, 99));
  // Affects about 3 % of patients. Its questionnaire id, category and version are null, so a
  // client cannot assume that every item refers to the catalogue.
  if (rng.chance(0.03)) {
    items.push_back(Json{{"id", rng.hex(24)},
                         {"subject", p.id},
                         {"context", "clinic_research"},
                         {"status", "draft"},
                         {"questionnaire", {{"id", nullptr}, {"name", "Brouillon"}, {"category", nullptr}, {"version", nullptr}}},
                         {"answers", nullptr},
                         {"createdAt", p.pre_inclusion_date},
                         {"updatedAt", p.pre_inclusion_date}});
  }
  return items;
}

Json laboratory_request_json(const Study& study, const Patient& p) {
  const Organization& o = study.organizations[p.organization];
  Rng rng(mix(p.detail_seed, 2));
  const long pre_day = day_of(p.pre_inclusion_date);
  const long sampling = pre_day + rng.between(0, 3);
  const double u = rng.unit();
  // Ranges of one draw: 75 % validated, 13 % in progress, 9 % received and 3 % cancelled.
  const char* status = u < 0.75 ? "VALIDATED" : u < 0.88 ? "IN_PROGRESS" : u < 0.97 ? "RECEIVED" : "CANCELLED";
  const std::string s = status;
  const char* label = s == "VALIDATED" ? "Validé" : s == "IN_PROGRESS" ? "En cours d'analyse" : s == "RECEIVED" ? "Reçu" : "Annulé";
  const bool received = s != "CANCELLED";
  const bool validated = s == "VALIDATED";
  auto result = [&](const char* code, const char* lab, double lo, double hi, const char* unit, double ref_lo, double ref_hi) {
    // The value is drawn even when it will be hidden, so the draws that follow do not depend on
    // the status.
    const double v = rng.decimal(lo, hi);
    return Json{{"code", code}, {"label", lab}, {"value", validated ? Json(v) : Json(nullptr)}, {"unit", unit},
                {"referenceRange", {{"low", ref_lo}, {"high", ref_hi}}},
                {"flag", !validated ? Json(nullptr) : Json(v < ref_lo ? "L" : v > ref_hi ? "H" : "N")}};
  };
  const char* analysis_status = validated ? "validated" : received ? "pending" : "cancelled";
  Json analyses = Json::array();
  analyses.push_back({{"code", "NFS"}, {"label", "Numération formule sanguine"}, {"status", analysis_status},
                      {"results", Json::array({result("HGB", "Hémoglobine", 9.5, 17.5, "g/dL", 12.0, 16.0),
                                               result("PLT", "Plaquettes", 120, 450, "G/L", 150, 400)})}});
  analyses.push_back({{"code", "CRP"}, {"label", "Protéine C réactive"}, {"status", analysis_status},
                      {"results", Json::array({result("CRP", "Protéine C réactive", 0.5, 40, "mg/L", 0, 5)})}});
  analyses.push_back({{"code", "ORV-BM"}, {"label", "Biomarqueur Orvanel"}, {"status", analysis_status},
                      {"results", Json::array({result("ORV1", "Dosage ORV-1", 0.2, 12, "ng/mL", 0, 4.5)})}});
  return Json{{"id", rng.hex(24)},
              {"tubeId", p.tube_id},
              {"status", status},
              {"statusLabel", label},
              {"organization", {{"id", o.id}, {"name", o.name}}},
              {"patient", {{"pseudo", p.pseudo}, {"sex", p.sex}, {"birthDate", p.birth_date}}},
              {"prescriptionDate", date_text(pre_day)},
              {"samplingDate", random_timestamp(rng, sampling)},
              {"receptionDate", received ? Json(random_timestamp(rng, sampling + rng.between(1, 4))) : Json(nullptr)},
              {"validationDate", validated ? Json(random_timestamp(rng, sampling + rng.between(5, 12))) : Json(nullptr)},
              {"analyses", analyses},
              {"conclusion", validated ? Json(rng.chance(0.7) ? "Résultats dans les normes" : "Valeurs anormales, à contrôler") : Json(nullptr)},
              {"comments", Json::array()}};
}

namespace {

const char* tube_in_record_text(TubeInRecord t) {
  switch (t) {
    case TubeInRecord::Present: return "present";
    case TubeInRecord::NoClinicResearchData: return "no_clinic_research_data";
    case TubeInRecord::EmptyClinicResearchData: return "empty_clinic_research_data";
    case TubeInRecord::NoTubeId: return "no_tube_id";
  }
  return "";
}

// not_included has no field here although the total contains it, so the three groups can add up to
// less than totalInclusions.
Json counters_json(const Counters& c) {
  return Json{{"totalInclusions", c.total},
              {"preIncluded", c.pre_included},
              {"included", c.included},
              {"prematurelyTerminated", c.prematurely_terminated}};
}

}  // namespace

Json expected_dump(const Study& study) {
  std::vector<std::size_t> order(study.organizations.size());
  // Sorts indexes and leaves the study itself alone, since its maps depend on the positions.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The order the dashboard gives its organizations file.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Organization& x = study.organizations[a];
    const Organization& y = study.organizations[b];
    // Uses the reported totals, as a client sees them, so a distorted counter can move a centre.
    // Equal totals fall back to the name.
    if (x.reported.total != y.reported.total) return x.reported.total > y.reported.total;
    // Compares bytes: a name with a leading blank comes before the others and one starting with a
    // small letter after the capitals. Equal names keep their generation order because the sort is
    // stable.
    return x.name < y.name;
  });
  Json organizations = Json::array();
  Json counted = Json::array();
  for (std::size_t i : order) {
    const Organization& o = study.organizations[i];
    Json rec = organization_json(o);
    rec["patients_count"] = o.reported.total;
    rec["preincluded_count"] = o.reported.pre_included;
    rec["included_count"] = o.reported.included;
    rec["prematurely_terminated_count"] = o.reported.prematurely_terminated;
    organizations.push_back(rec);
    // Counted anew from the patients, next to the reported figures above. The two differ just
    // where distort_reported_counters changed something.
    Json c = counters_json(count_patients(study, i));
    Json entry{{"id", o.id}, {"name", o.name}};
    entry.update(c);
    // The length of the first inclusions page when pages hold 1000: a centre of 1100 patients
    // gives 1000, one of 40 gives 40.
    entry["firstPageSize"] = std::min<std::size_t>(o.patients.size(), 1000);
    counted.push_back(entry);
  }
  Json patients = Json::array();
  for (const Organization& o : study.organizations) {
    // Patients appear centre by centre in generation order, and newest first within each centre.
    for (std::size_t i : o.patients) {
      const Patient& p = study.patients[i];
      Json blocked = Json::array();
      for (const BlockedVersion& b : p.blocked_versions) blocked.push_back({{"questionnaireId", b.questionnaire_id}, {"version", b.version}});
      patients.push_back(Json{{"id", p.id},
                              {"pseudo", p.pseudo},
                              {"organizationId", o.id},
                              {"status", status_code(p.status)},
                              {"statusLabel", status_label(p.status)},
                              {"prematurelyTerminated", p.prematurely_terminated},
                              {"tubeInRecord", tube_in_record_text(p.tube_in_record)},
                              {"tubeId", p.tube_in_record == TubeInRecord::Present ? Json(p.tube_id) : Json(nullptr)},
                              {"requestMissing", p.request_missing},
                              {"hasProtocolInclusions", p.has_protocol_inclusions},
                              {"blockedQcmVersions", blocked}});
    }
  }
  return Json{{"seed", study.options.seed},
              {"size", study.options.size},
              {"protocolId", study.options.protocol_id},
              {"organizations", organizations},
              {"counted", counted},
              {"patients", patients}};
}

Json sample_documents(const Study& study) {
  const Patient* chosen = nullptr;
  for (const Patient& p : study.patients) {
    // Picks the first patient in generation order for whom all documents have content. Non-empty
    // blocked_versions implies a protocol_inclusions block, which makes the indexing further down
    // valid.
    if (p.status == InclusionStatus::Included && !p.prematurely_terminated && !p.blocked_versions.empty() &&
        study.find_patient_by_tube(p.tube_id) == &p) {
      chosen = &p;
      break;
    }
  }
  // A small or capped study may have no such patient; the result is then an empty object.
  if (!chosen) return Json::object();
  const Json record = record_response_json(study, *chosen);
  return Json{{"organization", organization_json(study.organizations[chosen->organization])},
              {"statistics", statistics_response_json(study, chosen->organization)},
              {"inclusion", inclusion_json(study, *chosen)},
              {"record", record},
              {"questionnaires", questionnaires_response_json(study, *chosen, record["record"]["protocol_inclusions"][0]["blockedQcmVersions"])},
              {"laboratory_request", laboratory_request_json(study, *chosen)}};
}

}  // namespace ov::study
