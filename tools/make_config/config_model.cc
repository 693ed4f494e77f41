/*
 * Holds, as data, the fields of an inclusion and the columns of the exported tables, and turns
 * formula templates into cell formulas. build_fields() makes the field rows once,
 * inclusion_fields() shares them, and field() finds one by its cleaned name. The table functions
 * take header, number format and width from those rows through mapped(), and add organization and
 * formula columns of their own. Formulas keep {ROW}, {COL:...} and {HEAD:...} until
 * resolve_formula() replaces them with letters and a row number, so a table's columns must be
 * complete before its formulas are resolved.
 */
#include "config_model.h"

#include <map>
#include <stdexcept>
#include <string_view>

#include "platform/xlsx/cell_ref.h"

namespace ov::make_config {
namespace {

// Questionnaire identifiers of the study's catalogue (fixed by the eCRF).
constexpr const char* kConsentQcm = "q_id=64b7f0c2a1e3d4c5b6a70001";
// The "q_id=" prefix belongs to the value: questionnaire rows pass the whole text as their source
// id, next to the "q_category=" and "q_name=" forms.
constexpr const char* kHadsQcm = "q_id=64b7f0c2a1e3d4c5b6a70006";

// value_labels JSON: each entry is {raw value as JSON, French label, English label}.
struct Label {
  // Goes into the output as it stands, so a string needs its own quotes: "\"F\"" becomes the JSON
  // string "F", while true or 1 stay a boolean and a number.
  std::string value_json;
  // Both texts are put between quotes without escaping, so they must not contain a double quote or
  // a backslash.
  std::string fr;
  std::string en;
};
// Joins the entries by hand into one JSON array. {"1", "Sans diplôme", "No qualification"} gives
// [{"value": 1, "text": {"fr": "Sans diplôme", "en": "No qualification"}}], and an empty list
// gives [].
std::string labels(const std::vector<Label>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The separator comes before every entry but the first, because JSON allows no trailing comma.
    if (i) out += ", ";
    out += "{\"value\": " + entries[i].value_json + ", \"text\": {\"fr\": \"" + entries[i].fr + "\", \"en\": \"" +
           entries[i].en + "\"}}";
  }
  return out + "]";
}

// The raw values are JSON booleans, not the strings "true" and "false". This constant is set
// during static initialisation, so inclusion_fields(), whose rows copy it, must not be called from
// the static initialiser of another source file, where it could still be unset.
const std::string kYesNoLabels = labels({{"true", "Oui", "Yes"}, {"false", "Non", "No"}});

// Builders keep the table below readable: one line per field.
struct F {
  // Members that no setter touches keep the defaults of FieldRow, so a row without when(), for
  // example, keeps the default condition.
  FieldRow row;
  // Takes the five parts that every row has; the optional ones are chained after it. All five are
  // strings, so the compiler does not notice two swapped arguments.
  F(std::string group, std::string name, std::string source_name, std::string source_id, std::string path) {
    row.group = std::move(group);
    row.name = std::move(name);
    row.source_name = std::move(source_name);
    row.source_id = std::move(source_id);
    row.path = std::move(path);
  }
  // Stores the field name as a JSON string, quotes included: when("Is_Included") sets the
  // condition to "Is_Included" with its quotes. The name is not checked against the table, so
  // renaming a field means changing its when() calls too.
  F& when(std::string field) { row.condition = "\"" + field + "\""; return *this; }
  // Takes JSON as it stands: the table passes arrays such as [1, 2] as well as a single quoted
  // string such as "VALIDATED".
  F& any_of(std::string json) { row.true_if_any = std::move(json); return *this; }
  // Expects the complete array that labels() builds, not a single entry.
  F& labelled(std::string json) { row.labels = std::move(json); return *this; }
  // The text carries the marker $value, as in "Dr $value" or "$value/100"; it is stored here
  // unchanged.
  F& templ(std::string t) { row.field_template = std::move(t); return *this; }
  // Sets the column title and the width together, so a call without a width resets it to 14.
  // mapped() later copies both into the export column.
  F& header(std::string h, int width = 14) { row.header = std::move(h); row.width = width; return *this; }
  // Takes a spreadsheet number format such as "0" or "0.0", which mapped() hands on to the export
  // column.
  F& format(std::string f) { row.number_format = std::move(f); return *this; }
  // Lets a chain of setters stand directly in the braced list of build_fields(), whose elements
  // are FieldRow. The setters return a reference to a temporary, so the row is copied out here
  // before that temporary ends with the full expression.
  operator FieldRow() const { return row; }
};

// The four builders below and this one differ only in the source they fix; here both the source
// name and the source id are constants, and the path is a JSON array written as text.
F inclusion(std::string group, std::string name, std::string path) {
  return F(std::move(group), std::move(name), "Inclusion (recherche des inclusions)", "inclusion", std::move(path));
}
F record(std::string group, std::string name, std::string path) {
  return F(std::move(group), std::move(name), "Dossier patient", "record", std::move(path));
}
// Takes no group, because every row from this source belongs to "Laboratory".
F request(std::string name, std::string path) {
  return F("Laboratory", std::move(name), "Demande de laboratoire", "request", std::move(path));
}
// Reuses two members for another purpose: the source id holds the function's name and the path
// holds its arguments as a JSON array.
F calculated(std::string group, std::string name, std::string function, std::string args) {
  return F(std::move(group), std::move(name), "Calculated", std::move(function), std::move(args));
}
// The description only completes the source name; the questionnaire is addressed by the source id,
// written as q_id=, q_category= or q_name= followed by its value.
F questionnaire(std::string group, std::string name, std::string description, std::string source_id, std::string path) {
  return F(std::move(group), std::move(name), "Questionnaire " + description, std::move(source_id), std::move(path));
}

// The order of the rows counts twice: extended_inclusions() lays out its columns in this order,
// and every condition and calculated field names only rows above its own. Keep a new row below the
// fields it refers to. Conditions and arguments use names without their bracketed part, and in the
// if_then_else arguments fixed texts begin with $ while field names do not.
std::vector<FieldRow> build_fields() {
  // An array left open on purpose: each row adds the remaining steps and the closing bracket. With
  // "vitals", "bmi"] added it reads ["record", "clinicResearchData", 0, "vitals", "bmi"].
  const std::string crd = R"(["record", "clinicResearchData", 0, )";
  // Open in the same way as the prefix above; the randomisation rows complete it with
  // "randomization" and the last key.
  const std::string pin = R"(["record", "protocol_inclusions", 0, )";
  const std::string consent = "Consentement éclairé";
  const std::string elig = "Critères d'inclusion et de non-inclusion";
  // Used twice in each demographics row, as the description and after "q_name=". Changing this
  // text therefore changes which questionnaire is addressed, not just a caption.
  const std::string demo = "Données démographiques";
  const std::string history = "Antécédents médicaux";
  const std::string hads = "HADS – Anxiété et dépression";
  const std::string pain = "Évaluation de la douleur (EVA)";
  // Also serves as both description and "q_name=" key, unlike the consent, eligibility, history,
  // HADS and pain texts, which are descriptions only.
  const std::string m3 = "Visite de suivi M3";
  // One row below needs the raw string form R"J(...)J": its text contains (v1)", and the pair )"
  // would end an ordinary raw string too early. Use a delimiter like this for any new argument
  // with a bracket just before a quote.
  return {
      // --- Who the patient is and where ---
      inclusion("Patient_Identification", "Organisation_Id", R"(["organization_id"])").header("Id organisation", 26),
      inclusion("Patient_Identification", "Organisation_Name", R"(["organization_name"])").header("Organisation", 34),
      inclusion("Patient_Identification", "Center_Name", R"(["center_name"])").header("Centre", 28),
      inclusion("Patient_Identification", "Center_Code", R"(["center", "code"])").header("Code centre", 8),
      inclusion("Patient_Identification", "Patient_Id", R"(["id"])").header("Id patient", 26),
      inclusion("Patient_Identification", "Pseudo", R"(["pseudo"])").header("Pseudo", 14),
      inclusion("Patient_Identification", "Initials", R"(["patient", "initials"])").header("Initiales", 8),
      inclusion("Patient_Identification", "Sex", R"(["patient", "sex"])")
          .labelled(labels({{"\"F\"", "Femme", "Female"}, {"\"M\"", "Homme", "Male"}}))
          .header("Sexe", 8),
      record("Patient_Identification", "Birth_Date", R"(["record", "patient", "birthDate"])").header("Date de naissance", 12),
      inclusion("Patient_Identification", "Age (years, at pre-inclusion)", R"(["patient", "age"])").header("Âge (ans)", 8).format("0"),
      record("Patient_Identification", "Birth_Place", R"(["record", "patient", "birthPlace"])").header("Lieu de naissance", 16),
      inclusion("Patient_Identification", "Investigator", R"(["investigator", "lastName"])").templ("Dr $value").header("Investigateur", 16),
      calculated("Patient_Identification", "Identity_Complete", "if_then_else",
                 R"(["all_defined", ["Patient_Id", "Pseudo", "Birth_Date", "Sex"], "$Complète", "$Incomplète"])")
          .header("Identité", 11),

      // --- Inclusion: status, dates, randomisation ---
      inclusion("Inclusion", "Status_Code", R"(["status"])").header("Code statut", 14),
      inclusion("Inclusion", "Status_Label", R"(["statusLabel"])").header("Statut (service)", 14),
      inclusion("Inclusion", "Is_Terminated", R"(["isPrematurelyTerminated"])").header("Sortie prématurée (service)", 11),
      calculated("Inclusion", "Inclusion_Status", "append_terminated_suffix", R"(["Status_Label", "Is_Terminated"])")
          .header("Statut", 18),
      calculated("Inclusion", "Is_Included", "if_then_else", R"(["==", "Status_Code", "$INCLUDED", true, false])")
          .header("Inclus", 8),
      calculated("Inclusion", "Is_Active_Patient", "if_then_else", R"(["!=", "Status_Code", "$NOT_INCLUDED", true, false])")
          .header("Patient actif", 8),
      inclusion("Inclusion", "Pre_Inclusion_Date", R"(["displayDates", "preInclusion"])").header("Date de pré-inclusion", 12),
      inclusion("Inclusion", "Inclusion_Date", R"(["displayDates", "inclusion"])").header("Date d'inclusion", 12),
      inclusion("Inclusion", "Termination_Date", R"(["displayDates", "termination"])").when("Is_Terminated").header("Date de sortie", 12),
      inclusion("Inclusion", "Termination_Reason", R"(["prematureTermination", "reason"])").when("Is_Terminated").header("Motif de sortie", 26),
      record("Inclusion", "Randomization_Arm", pin + R"("randomization", "arm"])")
          .when("Is_Included")
          .labelled(labels({{"\"A\"", "Bras A (standard)", "Arm A (standard)"}, {"\"B\"", "Bras B (expérimental)", "Arm B (experimental)"}}))
          .header("Bras", 20),
      record("Inclusion", "Randomization_Number", pin + R"("randomization", "number"])").when("Is_Included").header("N° randomisation", 10),
      record("Inclusion", "Has_Blocked_Versions", R"(["record", "protocol_inclusions", "*", "blockedQcmVersions", "*", "version"])")
          .any_of("[1, 2]")
          .header("Versions de questionnaires figées", 11),
      calculated("Inclusion", "Status_Display", "if_then_else", R"(["is_true", "Is_Terminated", "$Sortie prématurée", "Status_Label"])")
          .header("Situation", 18),

      // --- Consent, addressed by questionnaire id ---
      questionnaire("Consent", "Consent_Signed", consent, kConsentQcm, R"(["consentSigned"])").header("Consentement signé", 11),
      questionnaire("Consent", "Consent_Date", consent, kConsentQcm, R"(["consentDate"])").header("Date du consentement", 12),
      questionnaire("Consent", "Consent_Version", consent, kConsentQcm, R"(["consentVersion"])").templ("v$value").header("Version du consentement", 10),
      questionnaire("Consent", "Signature_Mode", consent, kConsentQcm, R"(["signatureMode"])")
          .labelled(labels({{"\"papier\"", "Papier", "Paper"}, {"\"électronique\"", "Électronique", "Electronic"}}))
          .header("Mode de signature", 12),
      calculated("Consent", "Consent_Status", "if_then_else", R"(["is_false", "Consent_Signed", "$Non signé", "$Signé"])")
          .header("Consentement", 11),

      // --- Eligibility, addressed by category ---
      questionnaire("Eligibility", "Age_18_Or_More", elig, "q_category=eligibility", R"(["age18OrMore"])").header("Âge ≥ 18 ans", 9),
      questionnaire("Eligibility", "Diagnosis_Confirmed", elig, "q_category=eligibility", R"(["diagnosisConfirmed"])").header("Diagnostic confirmé", 10),
      questionnaire("Eligibility", "Eligible", elig, "q_category=eligibility", R"(["eligible"])").header("Éligible", 9),
      questionnaire("Eligibility", "Inclusion_Criteria", elig, "q_category=eligibility", R"(["inclusionCriteria"])").header("Critères d'inclusion", 14),
      questionnaire("Eligibility", "Non_Inclusion_Criteria", elig, "q_category=eligibility", R"(["nonInclusionCriteria"])")
          .header("Critères de non-inclusion", 12),
      questionnaire("Eligibility", "Has_Non_Inclusion_Criterion", elig, "q_category=eligibility", R"(["nonInclusionCriteria"])")
          .any_of(R"(["CNI1", "CNI2", "CNI3", "CNI4"])")
          .header("Critère de non-inclusion présent", 11),
      calculated("Eligibility", "Eligibility_Complete", "if_then_else",
                 R"(["all_true", ["Age_18_Or_More", "Diagnosis_Confirmed", "Eligible"], "$Oui", "$Non"])")
          .header("Éligibilité confirmée", 10),

      // --- Demographics, addressed by name (not for patients who were not included) ---
      questionnaire("Demographics", "Weight (kg)", demo, "q_name=" + demo, R"(["weightKg"])").when("Is_Active_Patient").header("Poids (kg)", 9).format("0.0"),
      questionnaire("Demographics", "Height (cm)", demo, "q_name=" + demo, R"(["heightCm"])").when("Is_Active_Patient").header("Taille (cm)", 9).format("0"),
      questionnaire("Demographics", "Smoking_Status", demo, "q_name=" + demo, R"(["smokingStatus"])")
          .when("Is_Active_Patient")
          .labelled(labels({{"\"non-fumeur\"", "Non-fumeur", "Never smoker"},
                            {"\"ancien fumeur\"", "Ancien fumeur", "Former smoker"},
                            {"\"fumeur actif\"", "Fumeur actif", "Current smoker"}}))
          .header("Tabagisme", 14),
      questionnaire("Demographics", "Education_Level", demo, "q_name=" + demo, R"(["educationLevel"])")
          .when("Is_Active_Patient")
          .labelled(labels({{"1", "Sans diplôme", "No qualification"},
                            {"2", "CAP / BEP", "Vocational"},
                            {"3", "Baccalauréat", "High school"},
                            {"4", "Bac +2 / +3", "Bachelor"},
                            {"5", "Bac +5 et plus", "Master or above"}}))
          .header("Niveau d'études", 14),
      questionnaire("Demographics", "Lives_Alone", demo, "q_name=" + demo, R"(["livesAlone"])")
          .when("Is_Active_Patient")
          .labelled(kYesNoLabels)
          .header("Vit seul(e)", 9),
      questionnaire("Demographics", "Profession", demo, "q_name=" + demo, R"(["profession"])").when("Is_Active_Patient").header("Profession", 14),
      calculated("Demographics", "Is_Active_Smoker", "search_in_fields_using_regex", R"(["fumeur\\s+actif", "Smoking_Status"])")
          .when("Is_Active_Patient")
          .header("Fumeur actif", 9),

      // --- Medical history (included patients) ---
      questionnaire("Medical_History", "Comorbidities", history, "q_category=medical_history", R"(["comorbidities"])").when("Is_Included").header("Comorbidités", 30),
      questionnaire("Medical_History", "Has_Diabetes", history, "q_category=medical_history", R"(["comorbidities"])")
          .when("Is_Included")
          .any_of(R"(["diabète de type 2"])")
          .header("Diabète", 8),
      questionnaire("Medical_History", "Has_Hypertension", history, "q_category=medical_history", R"(["comorbidities"])")
          .when("Is_Included")
          .any_of(R"("hypertension artérielle")")
          .header("HTA", 8),
      questionnaire("Medical_History", "Previous_Surgery", history, "q_category=medical_history", R"(["previousSurgery"])")
          .when("Is_Included")
          .labelled(kYesNoLabels)
          .header("Antécédent chirurgical", 10),
      questionnaire("Medical_History", "Allergies", history, "q_category=medical_history", R"(["allergies"])").when("Is_Included").header("Allergies", 12),
      questionnaire("Medical_History", "Family_History", history, "q_category=medical_history", R"(["familyHistory"])").when("Is_Included").header("Antécédents familiaux", 10),
      calculated("Medical_History", "Cardiometabolic_Risk", "search_in_fields_using_regex",
                 R"(["diab[eè]te|hypertension|insuffisance\\s+r[ée]nale", "Comorbidities"])")
          .when("Is_Included")
          .header("Risque cardio-métabolique", 11),

      // --- Quality of life: EQ-5D-5L by name (3 levels in version 1) ---
      questionnaire("Quality_Of_Life", "EQ5D_Mobility", "EQ-5D-5L", "q_name=EQ-5D-5L", R"(["mobility"])").when("Is_Included").header("EQ-5D Mobilité", 9),
      questionnaire("Quality_Of_Life", "EQ5D_Self_Care", "EQ-5D-5L", "q_name=EQ-5D-5L", R"(["selfCare"])").when("Is_Included").header("EQ-5D Autonomie", 9),
      questionnaire("Quality_Of_Life", "EQ5D_Usual_Activities", "EQ-5D-5L", "q_name=EQ-5D-5L", R"(["usualActivities"])").when("Is_Included").header("EQ-5D Activités", 9),
      questionnaire("Quality_Of_Life", "EQ5D_Pain_Discomfort", "EQ-5D-5L", "q_name=EQ-5D-5L", R"(["painDiscomfort"])").when("Is_Included").header("EQ-5D Douleur", 9),
      questionnaire("Quality_Of_Life", "EQ5D_Anxiety_Depression", "EQ-5D-5L", "q_name=EQ-5D-5L", R"(["anxietyDepression"])").when("Is_Included").header("EQ-5D Anxiété", 9),
      questionnaire("Quality_Of_Life", "EQ5D_VAS", "EQ-5D-5L", "q_name=EQ-5D-5L", R"(["vas"])").when("Is_Included").templ("$value/100").header("EQ-5D EVA", 9),
      questionnaire("Quality_Of_Life", "EQ5D_Score", "EQ-5D-5L", "q_name=EQ-5D-5L", R"(["score"])").when("Is_Included").templ("Score $value").header("EQ-5D Score", 12),
      questionnaire("Quality_Of_Life", "EQ5D_Score_Total", "EQ-5D-5L", "q_name=EQ-5D-5L", R"(["score", "total"])").when("Is_Included").header("EQ-5D Total", 9).format("0"),
      calculated("Quality_Of_Life", "EQ5D_Version", "if_then_else", R"J(["is_undefined", "EQ5D_VAS", "$3 niveaux (v1)", "$5 niveaux (v2)"])J")
          .when("Is_Included")
          .header("EQ-5D Version", 13),

      // --- Psychology: HADS by id ---
      questionnaire("Psychology", "HADS_Anxiety", hads, kHadsQcm, R"(["anxiety"])").when("Is_Included").header("HADS Anxiété", 9),
      questionnaire("Psychology", "HADS_Depression", hads, kHadsQcm, R"(["depression"])").when("Is_Included").header("HADS Dépression", 9),
      questionnaire("Psychology", "HADS_Anxiety_Total", hads, kHadsQcm, R"(["anxiety", "total"])").when("Is_Included").header("HADS A (total)", 9).format("0"),
      questionnaire("Psychology", "HADS_Depression_Total", hads, kHadsQcm, R"(["depression", "total"])").when("Is_Included").header("HADS D (total)", 9).format("0"),

      // --- Pain, by category ---
      questionnaire("Pain", "Pain_Intensity", pain, "q_category=pain", R"(["intensity"])").when("Is_Included").header("Douleur (0-10)", 9).format("0"),
      questionnaire("Pain", "Pain_Location", pain, "q_category=pain", R"(["location"])")
          .when("Is_Included")
          .labelled(labels({{"\"lombaire\"", "Lombaire", "Lower back"},
                            {"\"cervicale\"", "Cervicale", "Neck"},
                            {"\"abdominale\"", "Abdominale", "Abdominal"},
                            {"\"thoracique\"", "Thoracique", "Chest"},
                            {"\"aucune\"", "Aucune", "None"}}))
          .header("Localisation douleur", 12),
      questionnaire("Pain", "Pain_Treatment", pain, "q_category=pain", R"(["treatment"])").when("Is_Included").header("Traitement antalgique", 12),
      calculated("Pain", "Pain_Free", "if_then_else", R"(["==", "Pain_Intensity", 0, true, false])").when("Is_Included").header("Sans douleur", 9),
      calculated("Pain", "Pain_Treated", "if_then_else", R"(["is_defined", "Pain_Treatment", "$Oui", "$Non"])").when("Is_Included").header("Douleur traitée", 9),

      // --- Three-month follow-up visit, by name ---
      questionnaire("Follow_Up_M3", "M3_Visit_Date", m3, "q_name=" + m3, R"(["visitDate"])").when("Is_Included").header("Date visite M3", 12),
      questionnaire("Follow_Up_M3", "M3_Visit_Done", m3, "q_name=" + m3, R"(["visitDone"])").when("Is_Included").header("Visite M3 faite", 9),
      questionnaire("Follow_Up_M3", "M3_Adverse_Events", m3, "q_name=" + m3, R"(["adverseEvents", "*", "term"])").when("Is_Included").header("Événements indésirables M3", 22),
      questionnaire("Follow_Up_M3", "M3_Adverse_Event_Grades", m3, "q_name=" + m3, R"(["adverseEvents", "*", "grade"])").when("Is_Included").header("Grades EI M3", 9),
      questionnaire("Follow_Up_M3", "M3_Has_Adverse_Event", m3, "q_name=" + m3, R"(["adverseEvents", "*", "grade"])")
          .when("Is_Included")
          .any_of("[1, 2, 3, 4, 5]")
          .header("EI à M3", 8),
      questionnaire("Follow_Up_M3", "M3_Weight", m3, "q_name=" + m3, R"(["weightKg"])").when("Is_Included").templ("$value kg").header("Poids M3", 10),
      calculated("Follow_Up_M3", "M3_Status", "if_then_else", R"(["is_defined", "M3_Visit_Date", "$Réalisée", "$À venir"])")
          .when("Is_Included")
          .header("Visite M3", 10),

      // --- Six-month visit: not collected yet (no service endpoint) ---
      F("Follow_Up_M6", "M6_Visit_Date", "Not Specified", "6_month_visit", R"(["visitDate"])").header("Date visite M6", 12),
      F("Follow_Up_M6", "M6_Visit_Done", "Not Specified", "6_month_visit", R"(["visitDone"])").header("Visite M6 faite", 9),

      // --- Vitals at V0, from the record ---
      record("Vitals", "Weight_V0", crd + R"("vitals", "weightKg"])").header("Poids V0 (kg)", 9).format("0.0"),
      record("Vitals", "Height_V0", crd + R"("vitals", "heightCm"])").header("Taille V0 (cm)", 9).format("0"),
      record("Vitals", "BMI", crd + R"("vitals", "bmi"])").header("IMC", 8).format("0.0"),
      record("Vitals", "Systolic_BP", crd + R"("vitals", "systolicBp"])").header("PAS (mmHg)", 9).format("0"),
      record("Vitals", "Diastolic_BP", crd + R"("vitals", "diastolicBp"])").header("PAD (mmHg)", 9).format("0"),
      record("Vitals", "Heart_Rate", crd + R"("vitals", "heartRate"])").templ("$value bpm").header("Fréquence cardiaque", 10),
      calculated("Vitals", "Vitals_Complete", "if_then_else", R"(["all_defined", ["Weight_V0", "Height_V0", "BMI"], true, false])")
          .header("Constantes complètes", 10),

      // --- Laboratory: tube from the record, request from the laboratory service ---
      record("Laboratory", "Tube_Id", crd + R"("requestMetaData", "tubeId"])").header("N° de tube", 13),
      calculated("Laboratory", "Has_Tube", "if_then_else", R"(["is_defined", "Tube_Id", true, false])").header("Tube renseigné", 9),
      record("Laboratory", "Laboratory", crd + R"("requestMetaData", "laboratory"])").header("Laboratoire", 30),
      calculated("Laboratory", "Laboratory_City", "extract_parentheses_content", R"(["Laboratory"])").header("Ville du laboratoire", 12),
      record("Laboratory", "Prescription_Date", crd + R"("requestMetaData", "prescriptionDate"])").header("Date de prescription", 12),
      record("Laboratory", "Prescriber", crd + R"("requestMetaData", "prescriber", "lastName"])").templ("Dr $value").header("Prescripteur", 16),
      request("Request_Status", R"(["status"])")
          .when("Has_Tube")
          .labelled(labels({{"\"VALIDATED\"", "Validé", "Validated"},
                            {"\"IN_PROGRESS\"", "En cours d'analyse", "In progress"},
                            {"\"RECEIVED\"", "Reçu", "Received"},
                            {"\"CANCELLED\"", "Annulé", "Cancelled"}}))
          .header("Statut labo", 16),
      request("Request_Validated", R"(["status"])").when("Has_Tube").any_of(R"("VALIDATED")").header("Résultats validés", 9),
      request("Analyses", R"(["analyses", "*", "code"])").when("Has_Tube").header("Analyses", 16),
      request("Hemoglobin (g/dL)", R"(["analyses", 0, "results", 0, "value"])").when("Has_Tube").header("Hémoglobine (g/dL)", 10).format("0.0"),
      request("Platelets (G/L)", R"(["analyses", 0, "results", 1, "value"])").when("Has_Tube").header("Plaquettes (G/L)", 10).format("0.0"),
      request("CRP (mg/L)", R"(["analyses", 1, "results", 0, "value"])").when("Has_Tube").header("CRP (mg/L)", 9).format("0.0"),
      request("ORV1_Level (ng/mL)", R"(["analyses", 2, "results", 0, "value"])").when("Has_Tube").header("ORV-1 (ng/mL)", 9).format("0.0"),
      request("ORV1_Flag", R"(["analyses", 2, "results", 0, "flag"])")
          .when("Has_Tube")
          .labelled(labels({{"\"L\"", "Bas", "Low"}, {"\"N\"", "Normal", "Normal"}, {"\"H\"", "Élevé", "High"}}))
          .header("ORV-1 interprétation", 11),
      request("Abnormal_Result", R"(["analyses", "*", "results", "*", "flag"])").when("Has_Tube").any_of(R"(["L", "H"])").header("Résultat anormal", 9),
      request("Conclusion", R"(["conclusion"])").when("Has_Tube").header("Conclusion", 28),
      calculated("Laboratory", "Lab_Alert", "search_in_fields_using_regex", R"(["anormal|à contrôler", "Conclusion"])")
          .when("Has_Tube")
          .header("Alerte labo", 9),
      calculated("Laboratory", "Request_Complete", "if_then_else", R"(["is_true", "Request_Validated", "$Oui", "$Non"])")
          .when("Has_Tube")
          .header("Bilan complet", 9),

      // --- Synthesis ---
      calculated("Synthesis", "Inclusion_Complete", "if_then_else",
                 R"(["all_true", ["Consent_Signed", "Eligible", "Is_Included"], "$Dossier complet", "$À compléter"])")
          .header("Dossier", 14),
      calculated("Synthesis", "Data_Alert", "search_in_fields_using_regex",
                 R"(["^\\$\\$\\$\\$", "Inclusion_Status", "Randomization_Arm", "Request_Status", "ORV1_Flag", "Education_Level"])")
          .header("Anomalie de données", 10),
  };
}

}  // namespace

// The rows are built on the first call and kept until the program ends. They never change
// afterwards, so references into them, such as those field() returns, stay valid.
const std::vector<FieldRow>& inclusion_fields() {
  static const std::vector<FieldRow> fields = build_fields();
  return fields;
}

// Removes a closing bracketed part and the spaces before it: "Weight (kg)" becomes "Weight" and
// "Age (years, at pre-inclusion)" becomes "Age". A name that does not end in a bracket loses only
// trailing spaces, and an empty name stays empty.
std::string clean_name(const std::string& name) {
  std::string out = name;
  // The empty test must come first, because back() on an empty string is undefined.
  if (!out.empty() && out.back() == ')') {
    // Searches from the end, so only the last group goes: "A (b) (c)" would become "A (b)".
    // Without an opening bracket the name is kept.
    const auto open = out.rfind('(');
    if (open != std::string::npos) out.erase(open);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Compares with the cleaned form of each row's name, so callers must pass "Weight" and not "Weight
// (kg)", which matches nothing and throws. The result refers to the shared rows and must not be
// treated as a copy.
const FieldRow& field(const std::string& clean_field_name) {
  // The first match wins. Two rows whose names differ only in the bracketed part would both lead
  // to the first, so cleaned names have to stay unique.
  for (const FieldRow& f : inclusion_fields())
    if (clean_name(f.name) == clean_field_name) return f;
  // A misspelt name in a table definition stops here, before a table with a wrong column can be
  // returned.
  throw std::runtime_error("unknown field " + clean_field_name);
}

namespace {

// Makes a column that shows one inclusion field. The cleaned name becomes the column's field,
// which is what {COL:...} is compared with, so formulas must use the cleaned form too.
ExportColumn mapped(const std::string& name) {
  const FieldRow& f = field(name);
  // The empty third value is the formula: this column is filled from its field, not calculated in
  // the sheet.
  return ExportColumn{name, f.header, "", f.number_format, f.width};
}
// Makes a column for one organization value. The path is both the source of the value and the name
// for {COL:...}; unlike in mapped(), it is not looked up, so a misspelt path raises no error here.
ExportColumn org(std::string path, std::string header, int width = 12, std::string format = "") {
  return ExportColumn{std::move(path), std::move(header), "", std::move(format), width};
}
// Makes a calculated column. Its field is empty, so another formula cannot reach it with
// {COL:name} and has to use {HEAD:header} instead.
ExportColumn formula(std::string header, std::string text, std::string format = "", int width = 11) {
  return ExportColumn{"", std::move(header), std::move(text), std::move(format), width};
}

// Days between two dd/mm/yyyy texts, computed from the digits so that the
// result does not depend on the spreadsheet's language settings.
std::string delay_days(const std::string& from, const std::string& to) {
  // Writes the conversion of one cell from dd/mm/yyyy to a date: the last four characters are the
  // year, two from the fourth are the month, the first two are the day. For 05/03/2024 the sheet
  // computes DATE("2024","03","05"). The placeholders stay in the text for resolve_formula().
  auto as_date = [](const std::string& f) {
    return "DATE(RIGHT({COL:" + f + "}{ROW},4),MID({COL:" + f + "}{ROW},4,2),LEFT({COL:" + f + "}{ROW},2))";
  };
  // Both texts must be ten characters long, otherwise the cell shows an empty text instead of an
  // error. From 28/02/2024 to 05/03/2024 the result is 6, and it is negative when the second date
  // is the earlier one.
  return "=IF(AND(LEN({COL:" + from + "}{ROW})=10,LEN({COL:" + to + "}{ROW})=10)," + as_date(to) + "-" + as_date(from) + ",\"\")";
}
// The compared ending, " - AP", is exactly five characters with its spaces, which is why RIGHT
// takes 5; the two must change together. The formula works on the status text, so the table must
// also contain Inclusion_Status.
std::string terminated_flag() { return "=IF(RIGHT({COL:Inclusion_Status}{ROW},5)=\" - AP\",\"Oui\",\"Non\")"; }

}  // namespace

// Exports the inclusion fields in table order and inserts the calculated columns right after the
// field they belong to. Adding a row to build_fields() thus adds a column here and shifts the
// later ones; formulas follow, because their letters are worked out from the finished table.
ExportTable extended_inclusions() {
  ExportTable t{"Ext_Inclusions", "tbl_Inclusions", "Inclusions", 3, {}};
  for (const FieldRow& f : inclusion_fields()) {
    // Leaves out the six-month visit rows, which are declared with this source name and have
    // nothing to show yet.
    if (f.source_name == "Not Specified") continue;
    // The cleaned name is needed both for the lookup in mapped() and for the comparisons below.
    const std::string name = clean_name(f.name);
    // Looks the row up again by name, so a second row with the same cleaned name would repeat the
    // first one's header instead of showing its own.
    t.columns.push_back(mapped(name));
    // The header must differ from that of Is_Terminated, "Sortie prématurée (service)", since
    // column names within a spreadsheet table have to be unique.
    if (name == "Inclusion_Status") t.columns.push_back(formula("Sortie prématurée", terminated_flag(), "", 10));
    // Both added columns read dates stored as text. The delay also needs the Pre_Inclusion_Date
    // column in this table, or resolve_formula() throws.
    if (name == "Inclusion_Date") {
      t.columns.push_back(formula("Délai pré-inclusion → inclusion (j)", delay_days("Pre_Inclusion_Date", "Inclusion_Date"), "0"));
      // Gives the same day as a real date value, which can be sorted and calculated with, while
      // Inclusion_Date itself remains a text. The number format only makes it look the same.
      t.columns.push_back(formula("Date d'inclusion (date)",
                                  "=IF(LEN({COL:Inclusion_Date}{ROW})=10,DATE(RIGHT({COL:Inclusion_Date}{ROW},4),"
                                  "MID({COL:Inclusion_Date}{ROW},4,2),LEFT({COL:Inclusion_Date}{ROW},2)),\"\")",
                                  "dd/mm/yyyy", 12));
    }
  }
  return t;
}

// Picks its columns by hand, so new fields do not appear here by themselves. The last two depend
// on each other: with inclusion days 3, 5, 5 and 9 March the cumulative column shows 1, 3, 3 and
// 4. A patient without an inclusion date gets #N/A from NA(), which a line chart does not plot as
// a zero.
ExportTable monitoring_follow_up() {
  // The name tbl_Suivi also stands inside the COUNTIF formula, so a renamed table needs both
  // changed. The day column is itself a formula, which is why it is addressed with {HEAD:...}.
  return ExportTable{"Mon_Suivi", "tbl_Suivi", "Suivi des inclusions", 4,
                     {mapped("Center_Name"), mapped("Pseudo"), mapped("Pre_Inclusion_Date"), mapped("Inclusion_Date"),
                      formula("Délai d'inclusion (j)", delay_days("Pre_Inclusion_Date", "Inclusion_Date"), "0"),
                      mapped("Inclusion_Status"), formula("Sortie prématurée", terminated_flag(), "", 10),
                      mapped("Randomization_Arm"), mapped("Consent_Signed"), mapped("Eligible"), mapped("Request_Status"),
                      mapped("Abnormal_Result"), mapped("M3_Status"), mapped("Inclusion_Complete"),
                      // The curve of cumulative inclusions plots these two: the
                      // inclusion day as a date value, and the patients
                      // included on or before it (whatever the table's order).
                      formula(kInclusionDayHeader,
                              "=IF(LEN({COL:Inclusion_Date}{ROW})=10,DATE(RIGHT({COL:Inclusion_Date}{ROW},4),"
                              "MID({COL:Inclusion_Date}{ROW},4,2),LEFT({COL:Inclusion_Date}{ROW},2)),\"\")",
                              "dd/mm/yyyy", 11),
                      formula(kCumulativeInclusionsHeader,
                              "=IF(ISNUMBER({HEAD:" + std::string(kInclusionDayHeader) + "}{ROW}),COUNTIF(tbl_Suivi[" +
                                  kInclusionDayHeader + "],\"<=\"&{HEAD:" + kInclusionDayHeader + "}{ROW}),NA())",
                              "0", 11)}};
}

// The waiting time is TODAY() minus the pre-inclusion date, so it grows by one each day when the
// workbook is recalculated, without a new export. A date text that is not ten characters long
// leaves the cell empty. "Age" is the cleaned form of a longer field name.
ExportTable monitoring_pre_inclusions() {
  return ExportTable{"Mon_PreInclusions", "rng_PreInclusions", "Pré-inclusions", 4,
                     {mapped("Center_Name"), mapped("Pseudo"), mapped("Pre_Inclusion_Date"),
                      formula("Ancienneté (j)",
                              "=IF(LEN({COL:Pre_Inclusion_Date}{ROW})=10,TODAY()-DATE(RIGHT({COL:Pre_Inclusion_Date}{ROW},4),"
                              "MID({COL:Pre_Inclusion_Date}{ROW},4,2),LEFT({COL:Pre_Inclusion_Date}{ROW},2)),\"\")",
                              "0"),
                      mapped("Sex"), mapped("Age"), mapped("Consent_Signed"), mapped("Eligible"), mapped("Tube_Id"),
                      mapped("Inclusion_Status")}};
}

// The rate is divided only when there are patients, so a centre with none shows an empty cell
// instead of a division error. With 12 included out of 48 patients it shows 25.0%.
ExportTable extended_centres() {
  return ExportTable{"Ext_Centres", "tbl_Centres", "Centres", 3,
                     {org("Center_Name", "Centre", 30), org("name", "Organisation (service)", 40), org("code", "Code", 8),
                      org("type", "Type", 10), org("address.city", "Ville", 16), org("patients_count", "Patients", 10, "0"),
                      org("preincluded_count", "Pré-inclus", 10, "0"), org("included_count", "Inclus", 10, "0"),
                      org("prematurely_terminated_count", "Sorties prématurées", 11, "0"),
                      formula("Taux d'inclusion", "=IF({COL:patients_count}{ROW}>0,{COL:included_count}{ROW}/{COL:patients_count}{ROW},\"\")",
                              "0.0%")}};
}

// A shorter choice of the centre columns with the same guarded ratio, shown without decimals: 1 of
// 3 appears as 33%, where the extended table shows 33.3%.
ExportTable monitoring_centres() {
  return ExportTable{"Mon_Centres", "tbl_Centres_Suivi", "Centres", 4,
                     {org("Center_Name", "Centre", 30), org("patients_count", "Patients", 10, "0"),
                      org("included_count", "Inclus", 10, "0"), org("preincluded_count", "Pré-inclus", 10, "0"),
                      org("prematurely_terminated_count", "Sorties prématurées", 11, "0"),
                      formula("Part des inclus", "=IF({COL:patients_count}{ROW}>0,{COL:included_count}{ROW}/{COL:patients_count}{ROW},\"\")",
                              "0%")}};
}

// Builds fresh tables on each call and returns them by value, so a caller may change its copy
// without affecting others. A new inclusion table has to be added to this list to be returned.
std::vector<ExportTable> inclusion_tables() { return {extended_inclusions(), monitoring_follow_up(), monitoring_pre_inclusions()}; }
// Kept apart from the inclusion tables because these columns use organization paths, which field()
// does not know.
std::vector<ExportTable> organization_tables() { return {extended_centres(), monitoring_centres()}; }

// Contains every path that the two centre tables pass to org(). Nothing checks the two against
// each other, so a path added to one of those tables has to be added here as well.
const std::vector<std::string>& organization_fields() {
  static const std::vector<std::string> fields = {"name", "Center_Name", "code", "type", "address.city",
                                                  "patients_count", "preincluded_count", "included_count",
                                                  "prematurely_terminated_count"};
  return fields;
}

// Returns the position counted from 1, not the vector index. In the follow-up table the inclusion
// day column comes fifteenth, which is column O. Should two columns share a header, the first is
// returned.
int column_position(const ExportTable& table, const std::string& header) {
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (table.columns[i].header == header) return static_cast<int>(i) + 1;
  // Throwing keeps a missing header from becoming a reference to some other column.
  throw std::runtime_error("table " + table.target + " has no column " + header);
}

// Copies the template and replaces each placeholder for one row. In the extended centres table
// patients_count is the 6th column and included_count the 8th, so for row 5 the rate becomes
// =IF(F5>0,H5/F5,""). Letters come straight from the position in the table, so its first column
// must be column A of the sheet.
std::string resolve_formula(const ExportTable& table, const ExportColumn& column, int row) {
  std::string out;
  // A view that shrinks from the front as the text is used up; it refers to the column's own
  // string and copies nothing. An empty formula skips the loop and gives an empty result.
  std::string_view text = column.formula;
  while (!text.empty()) {
    // Every opening brace starts a placeholder; there is no escape. A spreadsheet array constant
    // such as {1,2} would therefore end in the unknown placeholder error.
    const auto open = text.find('{');
    // With no placeholder left, the rest is ordinary formula text and is taken over whole.
    if (open == std::string_view::npos) { out += text; break; }
    out += text.substr(0, open);
    // Searching from the opening brace means that a closing brace standing earlier in the text is
    // copied as it is.
    const auto close = text.find('}', open);
    if (close == std::string_view::npos) throw std::runtime_error("unclosed placeholder in " + column.formula);
    // Takes the text between the braces without them: for {ROW} at the start, open is 0 and close
    // is 4, which leaves three characters.
    const std::string_view key = text.substr(open + 1, close - open - 1);
    if (key == "ROW") {
      // The caller's number is used without an offset, so it must be the row in the sheet and not
      // an index into the data.
      out += std::to_string(row);
    } else if (key.substr(0, 5) == "HEAD:") {
      // Finds the column by its visible title, the only way to reach a formula column; an unknown
      // title throws in column_position().
      out += xlsx::column_letters(column_position(table, std::string(key.substr(5))));
    } else if (key.substr(0, 4) == "COL:") {
      const std::string wanted(key.substr(4));
      // Zero can mean "not found" because real positions start at 1.
      int position = 0;
      // Runs through all columns without stopping, so for a repeated field the last one counts,
      // whereas column_position() takes the first.
      for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].field == wanted) position = static_cast<int>(i) + 1;
      // Reached when a column is removed from a table while a formula still names it, for instance
      // Pre_Inclusion_Date without the delay column.
      if (position == 0) throw std::runtime_error("formula of " + table.target + " names a column it lacks: " + wanted);
      out += xlsx::column_letters(position);
    } else {
      // Keys are compared exactly, so {row} in small letters or a misspelt prefix ends here
      // instead of reaching the sheet.
      throw std::runtime_error("unknown placeholder in " + column.formula);
    }
    // Steps past the closing brace, so each round shortens the text and the loop must end.
    // Replaced text goes only to the result and is not searched again.
    text.remove_prefix(close + 1);
  }
  return out;
}

}  // namespace ov::make_config
