// The configuration workbook "Orvanel_Dashboard_Config.xlsx": the mapping
// sheets, the regression rules and the export sheets of the Orvanel study.
#include <stdexcept>
#include <string>
#include <vector>

#include "config_model.h"
#include "make_config.h"
#include "sheet_writer.h"

namespace ov::make_config {
namespace {

// Cell formats shared by the sheet writers below. Both belong to the workbook that created them,
// which frees them when it is closed, so a copy of this struct must not be used after
// workbook_close or with another workbook.
struct Formats {
  lxw_format* header;
  lxw_format* wrap;
};

// Needs an open workbook and runs once, before any sheet is written, so that the sheets reuse the
// same two formats instead of adding new ones for every sheet.
Formats make_formats(lxw_workbook* wb) {
  Formats f{};
  f.header = workbook_add_format(wb);
  format_set_bold(f.header);
  format_set_bg_color(f.header, 0x1F4E78);
  format_set_font_color(f.header, LXW_COLOR_WHITE);
  f.wrap = workbook_add_format(wb);
  format_set_text_wrap(f.wrap);
  // Wrapped notes can make a row several lines high; top alignment keeps the text starting at the
  // upper edge of its cell.
  format_set_align(f.wrap, LXW_ALIGN_VERTICAL_TOP);
  return f;
}

// Takes one width per column, matched by position from column A. Columns past the end of the list
// keep the default width, so a sheet that gains a column needs a new entry at the same place in
// its list, or the later widths shift onto the wrong columns.
void finish_sheet(lxw_worksheet* ws, const std::vector<double>& widths) {
  for (std::size_t c = 0; c < widths.size(); ++c)
    check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr), "column width");
  // Freezes one row and no column, so the header on row 0 stays in view while the data scrolls.
  worksheet_freeze_panes(ws, 1, 0);
}

// Used for optional columns, where the model writes "" to mean an empty cell. Required columns
// call text() directly.
CellValue text_or_none(const std::string& s) { return s.empty() ? none() : text(s); }

// Returns the 1-based position of a field in an export table, or 0 if the table does not hold it.
// Formula columns have an empty field and can't match, yet they still count: with columns A, a
// formula, then B, looking up B gives 3. Skipping them in the count would shift later fields away
// from the columns of the template. If a field appears twice, the first column wins.
int position_in(const ExportTable& table, const std::string& field_name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (!table.columns[i].field.empty() && table.columns[i].field == field_name) return static_cast<int>(i) + 1;
  return 0;
}

// Writes one row per inclusion field: nine descriptive columns, then one position column per
// inclusion table. Positions are computed from the table definitions rather than typed in, so
// moving a column in the model moves its number here as well.
void write_inclusions_mapping(lxw_workbook* wb, const Formats& f) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Inclusions_Mapping");
  const std::vector<ExportTable> tables = inclusion_tables();
  std::vector<std::string> header = {"field_group", "field_name", "source_name", "source_id", "field_path",
                                     "field_condition", "true_if_any", "value_labels", "field_template"};
  // The position columns follow the order of tables, and the row loop below walks the same vector,
  // which keeps headers and numbers aligned.
  for (const ExportTable& t : tables) header.push_back(t.mapping_column);
  std::vector<Row> rows;
  for (const FieldRow& fr : inclusion_fields()) {
    // The order of these cells must match the first nine header names; nothing checks it. The four
    // optional columns go through text_or_none, the other five are written as text even when
    // empty.
    Row row = {text(fr.group), text(fr.name), text(fr.source_name), text(fr.source_id), text(fr.path),
               text_or_none(fr.condition), text_or_none(fr.true_if_any), text_or_none(fr.labels),
               text_or_none(fr.field_template)};
    for (const ExportTable& t : tables) {
      // Export columns name a field by its cleaned name, so the trailing comment has to go before
      // the lookup: "Age (years)" is searched as "Age". A field whose source is "Not Specified"
      // gets 0 in every table, even if a table has a column for it.
      const int position = fr.source_name == "Not Specified" ? 0 : position_in(t, clean_name(fr.name));
      // Position 0 means the field is absent from this table, and is written as none() rather than
      // as a number, since real positions start at 1.
      row.push_back(position ? number(position) : none());
    }
    rows.push_back(std::move(row));
  }
  write_table(ws, header, rows, f.header);
  // Nine widths for the descriptive columns, then three for position columns. A further inclusion
  // table would need one more.
  finish_sheet(ws, {20, 30, 30, 34, 48, 20, 24, 40, 14, 15, 12, 18});
  // The range is zero-based and inclusive. Row 0 is the header, so the last data row has index
  // rows.size(): with 2 fields the filter covers rows 0 to 2. The last column is the header count
  // minus one, as 12 headers occupy columns 0 to 11.
  check(worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(rows.size()), static_cast<lxw_col_t>(header.size() - 1)), "autofilter");
}

// Same scheme as the inclusion mapping, with the field name as the sole descriptive column. A
// field that no table shows still gets its row, with its position cells left to none().
void write_organizations_mapping(lxw_workbook* wb, const Formats& f) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Organizations_Mapping");
  const std::vector<ExportTable> tables = organization_tables();
  std::vector<std::string> header = {"field_name"};
  for (const ExportTable& t : tables) header.push_back(t.mapping_column);
  std::vector<Row> rows;
  for (const std::string& name : organization_fields()) {
    Row row = {text(name)};
    for (const ExportTable& t : tables) {
      // Organization names are looked up as they stand, without clean_name, so they must equal the
      // field text of the export column exactly.
      const int position = position_in(t, name);
      row.push_back(position ? number(position) : none());
    }
    rows.push_back(std::move(row));
  }
  write_table(ws, header, rows, f.header);
  finish_sheet(ws, {30, 14, 14});
}

// One line of the Regression_Check sheet. The rules below are brace-initialized by position, so
// reordering or inserting members changes the meaning of every entry, and swapping two strings
// would still compile.
struct Rule {
  std::string bloc;
  std::string label;
  // Warning and critical thresholds, in that order. In the rules below the warning value never
  // exceeds the critical one, and both may be 0.
  double warning;
  double critical;
  // JSON list of [include or exclude, field pattern] pairs naming the fields the rule looks at, or
  // "" when the rule gives none.
  std::string selection;
  // JSON list of [include or exclude, field pattern, old value, new value]. For example
  // ["include", "Inclusion.Is_Terminated", false, true] describes a field going from false to
  // true, and the same entry with the values swapped describes the way back.
  std::string transitions;
  // "any" or "all" for rules that have transitions; the Structure rules leave both empty.
  std::string scope;
  std::string description;
  // Last and defaulted so that active rules can omit it, although its column comes first in the
  // sheet. A non-empty text is written to the ignore column.
  std::string ignore = "";
};

// Writes the rules in list order, so lines of the same bloc have to stay next to each other here
// to be adjacent in the sheet.
void write_regression_check(lxw_workbook* wb, const Formats& f) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Regression_Check");
  const std::string key = R"([["include", "Patient_Identification.Patient_Id"]])";
  // Matches every field with any old and any new value. The rules that use it are narrowed by
  // their selection instead.
  const std::string any_change = R"([["include", "*.*", "*", "*"]])";
  // Selections and transitions are JSON in raw strings, so quotes need no escaping. Unquoted true
  // and false are JSON booleans, whereas quoted patterns such as "*defined" are strings; quoting a
  // boolean would change its type. Broad includes are followed by the excludes that cut exceptions
  // out of them.
  const std::vector<Rule> rules = {
      // Structure: every line is shown, OK ones included.
      {"Structure", "New Inclusions", 25, 300, key, "", "", "Patients apparus depuis l'extraction précédente; la sélection donne la clé (Patient_Id)."},
      {"Structure", "Deleted Inclusions", 0, 3, "", "", "", "Patients disparus: un patient n'est jamais supprimé du service."},
      {"Structure", "New Fields", 0, 20, "", "", "", "Champs apparus (nouvelle version de la configuration, nouveaux questionnaires)."},
      {"Structure", "Deleted Fields", 0, 0, "", "", "", "Champs disparus pour un patient présent dans les deux extractions."},

      {"Identifiants", "Pseudo modifié", 0, 0, R"([["include", "Patient_Identification.Pseudo"]])", any_change, "any",
       "Le pseudonyme d'un patient ne change jamais."},
      {"Identifiants", "Centre modifié", 0, 2,
       R"([["include", "Patient_Identification.Organisation_Id"], ["include", "Patient_Identification.Organisation_Name"]])",
       any_change, "any", "Transfert de centre: rare, à vérifier avec le centre."},
      {"Identifiants", "Identité modifiée", 2, 10,
       R"([["include", "Patient_Identification.*"], ["exclude", "Patient_Identification.Center_Name"], ["exclude", "Patient_Identification.Identity_Complete"]])",
       R"([["include", "*.*", "*defined", "*"], ["exclude", "Patient_Identification.Age", "*", "*"]])", "any",
       "Date ou lieu de naissance, sexe, initiales corrigés (l'âge se recalcule seul)."},

      {"Statuts", "Statut renseigné (indéfini → défini)", 50, 500, R"([["include", "Inclusion.*"]])",
       R"([["include", "Inclusion.*", "*undefined", "*defined"]])", "any", "Progression normale: dates et statuts complétés."},
      {"Statuts", "Statut effacé (défini → indéfini)", 0, 3, R"([["include", "Inclusion.*"]])",
       R"([["include", "Inclusion.*", "*defined", "*undefined"]])", "any", "Une donnée d'inclusion a disparu."},
      {"Statuts", "Retour en pré-inclusion", 0, 0, R"([["include", "Inclusion.Inclusion_Status"]])",
       R"([["include", "Inclusion.Inclusion_Status", "INCLUSE", "PRÉ-INCLUSE"], ["include", "Inclusion.Inclusion_Status", "INCLUSE", "NON INCLUSE"]])",
       "any", "Un patient inclus ne redevient jamais pré-inclus ni non inclus."},
      {"Statuts", "Sorties prématurées déclarées", 5, 30, R"([["include", "Inclusion.Is_Terminated"]])",
       R"([["include", "Inclusion.Is_Terminated", false, true]])", "any", "Nouvelles sorties d'étude."},
      {"Statuts", "Sortie prématurée annulée", 0, 0, R"([["include", "Inclusion.Is_Terminated"]])",
       R"([["include", "Inclusion.Is_Terminated", true, false]])", "any", "Une sortie d'étude ne s'annule pas."},
      {"Statuts", "Date d'inclusion modifiée", 0, 2, R"([["include", "Inclusion.Inclusion_Date"], ["include", "Inclusion.Pre_Inclusion_Date"]])",
       R"([["include", "*.*", "*defined", "*defined"]])", "any", "Une date déjà saisie a changé."},

      {"Réponses aux questionnaires", "Réponses modifiées", 10, 100,
       R"([["include", "*.*"], ["exclude", "Patient_Identification.*"], ["exclude", "Inclusion.*"], ["exclude", "Vitals.*"], ["exclude", "Laboratory.*"], ["exclude", "Synthesis.*"]])",
       R"([["include", "*.*", "*defined", "*defined"], ["exclude", "*.*", "N/A", "*"], ["exclude", "Follow_Up_M3.*", "*", "*"]])", "any",
       "Réponses déjà saisies puis modifiées (hors visite M3, saisie en continu)."},
      {"Réponses aux questionnaires", "Réponses effacées", 0, 10,
       R"([["include", "Consent.*"], ["include", "Eligibility.*"], ["include", "Demographics.*"], ["include", "Medical_History.*"], ["include", "Quality_Of_Life.*"], ["include", "Psychology.*"], ["include", "Pain.*"]])",
       R"([["include", "*.*", "*defined", "*undefined"]])", "any", "Des réponses ont disparu."},
      {"Réponses aux questionnaires", "Consentement retiré", 0, 0, R"([["include", "Consent.Consent_Signed"]])",
       R"([["include", "Consent.Consent_Signed", true, false]])", "any", "Consentement signé puis retiré: à traiter sans délai."},
      {"Réponses aux questionnaires", "Questionnaires entièrement complétés", 20, 200,
       R"([["include", "Quality_Of_Life.*"], ["include", "Psychology.*"], ["include", "Pain.*"]])",
       R"([["include", "*.*", "*undefined", "*defined"]])", "all", "Questionnaires remplis d'un coup (tous les champs changés étaient vides)."},

      {"Laboratoire", "Résultats de laboratoire modifiés", 5, 50, R"([["include", "Laboratory.*"]])",
       R"([["include", "*.*", "*", "*"], ["exclude", "Laboratory.*", "*undefined", "*defined"], ["exclude", "Laboratory.*", "N/A", "*"], ["exclude", "Laboratory.Request_Status", "*", "*"]])",
       "any", "Résultats validés puis modifiés (les nouveaux résultats ne comptent pas)."},
      {"Laboratoire", "Tube perdu", 0, 2, R"([["include", "Laboratory.Tube_Id"]])",
       R"([["include", "Laboratory.Tube_Id", "*defined", "*undefined"]])", "any", "Numéro de tube effacé du dossier."},

      {"Laboratoire", "Annulations de demandes", 2, 10, R"([["include", "Laboratory.Request_Status"]])",
       R"([["include", "Laboratory.Request_Status", "*", "Annulé"]])", "any", "Règle en cours de mise au point.", "Ignore (en test)"},
  };
  // The columns are not in the member order of Rule: ignore moves from last to first. The cells
  // pushed below follow this list, so the two must change together.
  const std::vector<std::string> header = {"ignore", "bloc_title", "line_label", "warning_threshold", "critical_threshold",
                                           "field_selection", "transitions", "bloc_scope", "description"};
  std::vector<Row> rows;
  // Thresholds are written with number() even when they are 0, because here 0 is a real limit and
  // not a missing value as it is for positions.
  for (const Rule& r : rules)
    rows.push_back({text_or_none(r.ignore), text(r.bloc), text(r.label), number(r.warning), number(r.critical),
                    text_or_none(r.selection), text_or_none(r.transitions), text_or_none(r.scope), text(r.description)});
  write_table(ws, header, rows, f.header);
  finish_sheet(ws, {14, 26, 36, 10, 10, 60, 60, 10, 60});
}

// Lists the output workbooks. The ids 1 and 2 are repeated in the first column of Excel_Sheets to
// tie each target to its workbook, so renumbering one sheet requires renumbering the other.
void write_excel_workbooks(lxw_workbook* wb, const Formats& f) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Excel_Workbooks");
  const std::vector<std::string> header = {"workbook_id", "workbook_template_name", "output_file_name_template",
                                           "if_output_exists", "description"};
  // Template names come from the constants that write_all uses to name the template files, so the
  // two cannot drift apart. The output names keep their {name:format} placeholders as plain text;
  // nothing is expanded here.
  const std::vector<Row> rows = {
      {number(1), text(kExtendedTemplate), text("Orvanel_Dashboard_Extended_{extract_date_time_french:%Y%m%d}.xlsx"),
       text("Overwrite"), text("Tableau de bord étendu: tous les champs de chaque patient, un fichier par jour (remplacé).")},
      {number(2), text(kMonitoringTemplate), text("Orvanel_Monitoring_{extract_date_time_french:%Y-%m-%d}.xlsx"),
       text("Backup"), text("Suivi des inclusions pour le comité de pilotage; la version précédente du jour est sauvegardée.")},
  };
  write_table(ws, header, rows, f.header);
  finish_sheet(ws, {12, 40, 62, 16, 80});
}

// Lists what goes into each workbook and where. For a Variable row the source is a text with
// placeholders; for Inclusions and Organizations it names a position column of the matching
// mapping sheet. Sources and targets are literals here, not read from ExportTable, so renaming a
// mapping column or target in the model means editing these rows too.
void write_excel_sheets(lxw_workbook* wb, const Formats& f) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Excel_Sheets");
  // Pairs of [value, replacement]: true is shown as "Oui" and false as "Non". Shared by the two
  // inclusion exports of workbook 2.
  const std::string yes_no = R"([[true, "Oui"], [false, "Non"], ["undefined", ""]])";
  const std::vector<std::string> header = {"workbook_id", "source_type", "source", "target_name", "filter_condition",
                                           "sort_keys", "value_replacement", "description"};
  // Filters are lists of [field, operator, value]. Sort keys are lists of [field], optionally
  // followed by a direction and then a date format or "*natsort". The date format matters because
  // day-first dates do not sort by time as text: "31/01" would come after "01/02". ExtractDate
  // appears under both ids, since each template has its own target of that name.
  const std::vector<Row> rows = {
      {number(1), text("Variable"), text("{extract_date_time_french:%d/%m/%Y %H:%M}"), text("ExtractDate"), none(), none(), none(),
       text("Date et heure de l'extraction, heure de Paris.")},
      {number(1), text("Variable"), text("{extract_date_time_utc:%Y-%m-%d %H:%M} UTC"), text("ExtractDateUtc"), none(), none(), none(),
       text("La même date en temps universel.")},
      {number(1), text("Inclusions"), text("Ext_Inclusions"), text("tbl_Inclusions"), none(),
       text(R"([["Patient_Identification.Center_Name"], ["Patient_Identification.Pseudo", "asc", "*natsort"]])"),
       text(R"([["undefined", ""], ["N/A", "—"]])"),
       text("Tous les patients, par centre puis pseudo (ordre naturel). Pas de Oui/Non ici: 1 et 0 sont des valeurs.")},
      {number(1), text("Organizations"), text("Ext_Centres"), text("tbl_Centres"), none(),
       text(R"([["patients_count", "desc"], ["Center_Name"]])"), none(), text("Tous les centres, les plus actifs d'abord.")},

      {number(2), text("Variable"), text("Extraction du {extract_date_time_french:%d/%m/%Y à %H:%M} (heure de Paris)"), text("ExtractDate"),
       none(), none(), none(), text("Date de l'extraction sur la page de garde.")},
      {number(2), text("Inclusions"), text("Mon_Suivi"), text("tbl_Suivi"), text(R"([["Inclusion.Is_Included", "==", true]])"),
       text(R"([["Inclusion.Inclusion_Date", "desc", "%d/%m/%Y"], ["Patient_Identification.Pseudo", "asc", "*natsort"]])"), text(yes_no),
       text("Patients inclus, les plus récents d'abord.")},
      {number(2), text("Inclusions"), text("Mon_PreInclusions"), text("rng_PreInclusions"),
       text(R"([["Inclusion.Status_Code", "==", "PRE_INCLUDED"], ["Inclusion.Is_Terminated", "<>", true]])"),
       text(R"([["Inclusion.Pre_Inclusion_Date", "asc", "%d/%m/%Y"], ["Patient_Identification.Center_Name"]])"), text(yes_no),
       text("Pré-inclusions en attente, les plus anciennes d'abord.")},
      {number(2), text("Organizations"), text("Mon_Centres"), text("tbl_Centres_Suivi"), text(R"([["patients_count", ">", 0]])"),
       text(R"([["included_count", "DESC"], ["Center_Name", "asc", "*natsort"]])"), none(),
       text("Centres ayant au moins un patient, par nombre d'inclus.")},
  };
  write_table(ws, header, rows, f.header);
  finish_sheet(ws, {12, 14, 58, 20, 44, 70, 40, 60});
}

// Writes plain lines down column A instead of a table, so this sheet goes through neither
// write_table nor finish_sheet.
void write_notes(lxw_workbook* wb, const Formats& f) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Notes");
  const std::vector<std::string> lines = {
      "Configuration du tableau de bord de l'étude Orvanel.",
      "Inclusions_Mapping: un champ par ligne; les colonnes Ext_Inclusions, Mon_Suivi et Mon_PreInclusions donnent la position (à partir de 1) du champ dans chaque tableau exporté.",
      "Organizations_Mapping: champs des centres; colonnes Ext_Centres et Mon_Centres pour les tableaux de centres.",
      "Regression_Check: règles de non-régression par bloc; le bloc Structure affiche toutes ses lignes.",
      "Excel_Workbooks / Excel_Sheets: classeurs produits, modèles et cibles (tableaux, plages nommées, cellules Variable).",
      "Ce classeur est produit par tools/make_config (make config): modifier le générateur, pas ce fichier.",
  };
  // The list index is the zero-based row, and the first line takes the header format to serve as a
  // title.
  for (std::size_t i = 0; i < lines.size(); ++i) write_cell(ws, static_cast<int>(i), 0, text(lines[i]), i == 0 ? f.header : f.wrap);
  // The wide column lets the wrapped lines stay readable; at the default width they would break
  // into many short lines.
  check(worksheet_set_column(ws, 0, 0, 120, nullptr), "column width");
}

}  // namespace

// Builds the whole workbook in memory and saves it to path. write_all runs it through
// write_atomically, so path is then the temporary ".partial" name and not the final one. Sheets
// appear in the order of the calls below.
void write_config_workbook(const std::string& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  // A null result means the workbook object could not be created. The output file is not opened at
  // this point, so a path that cannot be written shows up at workbook_close.
  if (!wb) throw std::runtime_error("cannot create " + path);
  set_fixed_properties(wb, "Orvanel dashboard configuration", "Field mapping, regression rules and Excel export");
  // Must come after workbook_new, which supplies the owner of the formats, and before the first
  // sheet that uses them.
  const Formats f = make_formats(wb);
  write_inclusions_mapping(wb, f);
  write_organizations_mapping(wb, f);
  write_regression_check(wb, f);
  write_excel_workbooks(wb, f);
  write_excel_sheets(wb, f);
  write_notes(wb, f);
  // The file is written by this call, so its result has to be checked: earlier successes say
  // nothing about the save. It also frees the workbook with its sheets and formats, so wb and f
  // are invalid afterwards and any new sheet must be added above.
  check(workbook_close(wb), "save configuration workbook");
}

}  // namespace ov::make_config
