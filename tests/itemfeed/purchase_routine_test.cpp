// Purchase replication called directly, with explicit directories: which
// received invoices are taken, and what each destination holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "itemfeed/purchase.h"
#include "output/output.h"
#include "platform/paths.h"
#include "purchase_scenario.h"
#include "support/process_state.h"

namespace purchase_test {
namespace {

// Calls the replication inside this process, so the engine's state after a call can be checked as
// well as the tables. A test lays out the source and a destination, calls run() for that
// destination and reads the tables back.
class PurchaseRoutine : public ::testing::Test {
 protected:
  // Pins the date that created products depend on: PDATABAL is expected to be the day before,
  // 2025-06-01, and PDATACAD the day itself when no received product row supplies one.
  testsupport::ScopedRunDate run_date{ymd(2025, 6, 2)};

  // orders_without_key also admits received rows that have a negative number and no access key.
  // The tests pass true for the live directory and leave it false for SPED.
  bool run(const char* dest, bool orders_without_key = false) {
    return REPLICARTFS_E_COMPRASXML("Compras", std::string(kSource), std::string(dest),
                                    orders_without_key);
  }
  // Drops the result of run(), so it suits tests that look at the console text. An exception
  // passes through to the caller.
  std::string run_captured(const char* dest, bool orders_without_key = false) {
    testsupport::CaptureOutput out;
    run(dest, orders_without_key);
    return out.take();
  }
  // The console text with each line break shown as "\n" and the date and
  // time that begin a logged line left out.
  static std::string without_stamps(const std::string& text) {
    // The stamp is optional in the pattern because some line breaks are followed by plain text.
    // The blank after a stamp stays: a line break, 2025/06/02 10:00 and " Abrindo" become a
    // newline and " Abrindo", which is why the expected lines begin with a blank.
    static const std::regex stamp("\r\n(\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d)?");
    return std::regex_replace(text, stamp, "\n");
  }
  // Gives the keys of the standing rows in the order read, so a test can compare the whole list
  // and see both a missing invoice and one too many.
  static std::vector<std::string> keys(const std::string& dir) {
    std::vector<std::string> result;
    for (const Stored& s : live_rows(dir + "sf_fatf")) result.push_back(s.text("FCHAVENFE"));
    return result;
  }

  World world;
};

// One new invoice with an entry line of an existing and of a new product, an
// exit line, a "C" line, a payable of another supplier and a supplier the
// destination lacks.
TEST_F(PurchaseRoutine, WritesTheInvoiceWithItsSupplierLinesStockAndPayables) {
  make_main_scenario();

  // Every console line of the call, as the Part's messages give them.
  EXPECT_EQ(without_stamps(run_captured(kSped)),
            "\n Abrindo notas de entrada da Loja 2"
            "\n Verificando XMLs para Loja 2 100% "
            "\n Captou 2 registros em c:\\vovozi\\ftp\\rec\\se_movnf"
            "\n Selecionando produtos:"
            "\n Copiando produtos referentes aos 2 itens a entrar..."
            "\n Captou 2 registros em c:\\vovozi\\ftp\\rec\\se_prod"
            "\n Selecionando titulos a pagar..."
            "\n Captou 1 registros em c:\\vovozi\\ftp\\rec\\sccpped"
            "\n Selecionando fornecedores..."
            "\n Captou 1 registros em c:\\vovozi\\ftp\\rec\\sccpfor"
            "\n Confirmando SPED na Loja 2 100% Selecionadas: 1 Sincronizadas:1 ja Existiam:0");
  // The result is true here and also for the later calls that find nothing to write; false is what
  // a call without a store number gives.
  EXPECT_TRUE(run(kLive, true));

  for (const char* dest : {kSped, kLive}) {
    SCOPED_TRACE(dest);
    const std::string dir = dest;
    const auto invoices = live_rows(dir + "sf_fatf");
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_EQ(invoices[0].text("FCHAVENFE"), kKeyA);
    // The supplier added for this invoice has code 2 at the destination. The invoice, its lines
    // and its payable must all carry that code, or they would point at another supplier.
    EXPECT_EQ(invoices[0].num("PFFOR"), 2);
    EXPECT_EQ(invoices[0].num("FCLI"), 2);
    EXPECT_EQ(invoices[0].num("FLOJA"), 2);

    const auto suppliers = live_rows(dir + "sccpfor");
    ASSERT_EQ(suppliers.size(), 2u);
    EXPECT_EQ(suppliers[1].text("CP_CGC"), "33.167.844/0001-80");
    EXPECT_EQ(suppliers[1].num("CP_COD_FOR"), 2);
    EXPECT_EQ(suppliers[1].text("CP_NOME"), "LATICINIOS SERRA AZUL");

    const auto lines = live_rows(dir + "se_movnf");
    // The two entry lines stand; the exit line and the "C" line of the scenario are left out.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].num("PCOD"), 101);
    EXPECT_EQ(lines[1].num("PCOD"), 202);
    for (const Stored& l : lines) EXPECT_EQ(l.num("MCODFORC"), 2);

    const auto products = live_rows(dir + "se_prod");
    ASSERT_EQ(products.size(), 2u);
    // A product already at the destination gains the line's quantity, 5 + 10 = 15, and keeps its
    // name, registration date and price.
    EXPECT_EQ(products[0].num("PEATUAL"), 15);
    EXPECT_EQ(products[0].text("PNOME"), "ARROZ");
    EXPECT_EQ(products[0].values.at("PDATACAD").date(), ymd(2019, 1, 1));
    EXPECT_EQ(products[0].num("PVLUVENDA"), 7);  // price setting off
    EXPECT_EQ(products[1].num("PCOD"), 202);
    EXPECT_EQ(products[1].text("PNOME"), "FEIJAO");
    // A created product starts from zero and takes the line's quantity. Its name and registration
    // date come from the received product row, but its stock does not.
    EXPECT_EQ(products[1].num("PEATUAL"), 4);
    EXPECT_EQ(products[1].num("PEATBAL"), 0);
    EXPECT_EQ(products[1].num("PEAT_INF"), 0);
    EXPECT_EQ(products[1].values.at("PDATABAL").date(), ymd(2025, 6, 1));
    EXPECT_EQ(products[1].values.at("PDATACAD").date(), ymd(2021, 2, 2));

    const auto payables = live_rows(dir + "sccpped");
    ASSERT_EQ(payables.size(), 1u);
    EXPECT_EQ(payables[0].text("CP_NUM_PED"), "0000004106/1");
    EXPECT_EQ(payables[0].num("CP_COD_FOR"), 2);
  }

  // A second run finds the invoice and writes nothing.
  EXPECT_TRUE(run(kSped));
  EXPECT_TRUE(run(kLive, true));
  for (const char* dest : {kSped, kLive}) {
    const std::string dir = dest;
    // read_table counts deleted rows too, so an invoice written again or written and taken back
    // would show in these sizes.
    EXPECT_EQ(read_table(dir + "sf_fatf").size(), 1u);
    EXPECT_EQ(read_table(dir + "se_movnf").size(), 2u);
    EXPECT_EQ(read_table(dir + "sccpfor").size(), 2u);
    EXPECT_EQ(read_table(dir + "sccpped").size(), 1u);
    EXPECT_EQ(live_rows(dir + "se_prod")[0].num("PEATUAL"), 15);
  }
  // The hiding of deleted rows and the mem: tables belong to the engine, not to one call, so
  // anything left over would reach whatever the process does next.
  EXPECT_FALSE(xbase::engine().hide_deleted());
  EXPECT_FALSE(xbase::engine().table_exists("mem:_fatf"));
  EXPECT_FALSE(xbase::engine().table_exists("mem:_mov"));
  expect_sound_indexes(world.native("sped"));
  expect_sound_indexes(world.native("live"));
}

// Which received rows each call takes, by the keys that reach each destination.
TEST_F(PurchaseRoutine, SelectsTheStoresNewInvoicesOnly) {
  const char* present = "35250542505345000147550010000041111794779885";
  const char* was_deleted = "35250486317517000124550010000041151433663617";
  const char* other_store = "41250350257435000194550010000041321357500060";
  const char* deleted_received = "31250342505345000147550010000041381581417428";
  const char* positive_without_key = "";
  const char* order_with_key = "35250516313813000171550010000041211794779885";
  // Of these nine rows the SPED call takes four: the other store's row, the deleted one, both rows
  // without a key and the repeated key drop out. The live call takes order -107 as well, which
  // makes five.
  std::vector<Row> received = {
      invoice(present, 4111, 2, "42505345000147", 1, 880033),
      invoice(was_deleted, 4115, 2, "86317517000124", 1, 880046),
      invoice(other_store, 4132, 3, "50257435000194", 1, 880101),
      invoice(deleted_received, 4138, 2, "42505345000147", 1, 880124, true),
      invoice("", -107, 2, "16313813000171", 1, 880070),              // order without key
      invoice(positive_without_key, 4150, 2, "16313813000171", 1, 880150),  // never taken
      invoice(order_with_key, -121, 2, "16313813000171", 1, 880160),  // by its key, both calls
      invoice(kKeyA, 4106, 2, "33167844000180", 1, 880018),
      invoice(kKeyA, 4106, 2, "33167844000180", 1, 880018),             // same key again
  };
  // Gives a line of quantity 1 to each received row except the repeated one, including rows that
  // must not be taken. Stock therefore counts the invoices written, and a wrong choice shows as a
  // unit too many. Index 1 of a row is its number and index 7 its order, so both depend on the
  // field order in invoice().
  std::vector<Row> lines;
  for (const Row& r : std::vector<Row>(received.begin(), received.end() - 1)) {
    const double number = r.values[1].second.num();
    const double order = r.values[7].second.num();
    lines.push_back(line(101, "E", "1", 1, 1, number, order));
  }
  make_directory_tables(kSource, received, lines, {product(101, "ARROZ", 0, ymd(2020, 1, 1))}, {},
                        central_suppliers(), false);
  // The second row is deleted, so its key counts as absent and that invoice is written again as a
  // new row.
  const std::vector<Row> existing = {invoice(present, 4111, 2, "42505345000147", 1, 880033),
                                     invoice(was_deleted, 4115, 2, "86317517000124", 1, 880046, true)};
  make_destination(kSped, existing);
  make_destination(kLive, existing);

  // One of the four selected keys already stands at the destination, which leaves three to write.
  // In the live call below it is one of five, which leaves four.
  const std::string sped_out = run_captured(kSped);
  EXPECT_NE(sped_out.find("Selecionadas: 4 Sincronizadas:3 ja Existiam:1"), std::string::npos)
      << sped_out;
  const std::string live_out = run_captured(kLive, true);
  EXPECT_NE(live_out.find("Selecionadas: 5 Sincronizadas:4 ja Existiam:1"), std::string::npos)
      << live_out;

  // The key built for an order without one: PED, the date, the supplier code in 6 characters, the
  // number in 12 with its sign first and the order in 12, together 3 + 8 + 6 + 12 + 12 = 41
  // characters.
  const std::string order = "PED20250427000001-00000000107000000880070";
  EXPECT_EQ(keys(kSped), (std::vector<std::string>{present, was_deleted, order_with_key, kKeyA}));
  EXPECT_EQ(keys(kLive),
            (std::vector<std::string>{present, was_deleted, order, order_with_key, kKeyA}));
  // Every written invoice brought its own line, the duplicate none.
  EXPECT_EQ(live_rows(std::string(kLive) + "se_movnf").size(), 4u);
  EXPECT_EQ(live_rows(std::string(kLive) + "se_prod")[0].num("PEATUAL"), 5 + 4);

  // The order stays written under its key: the next run takes nothing.
  const std::string again = run_captured(kLive, true);
  // The order yields the same built key on the next call and is recognised by it. When nothing is
  // left to write, no summary line is printed.
  EXPECT_EQ(again.find("Sincronizadas"), std::string::npos) << again;
  EXPECT_EQ(keys(kLive).size(), 5u);
  expect_sound_indexes(world.native("sped"));
  expect_sound_indexes(world.native("live"));
}

TEST_F(PurchaseRoutine, WithoutAStoreNumberOnlyTheNoticeIsWritten) {
  // An empty value, zero, a text that is not a number and a missing LOJA all count as no store
  // number.
  for (const char* setting : {"LOJA=", "LOJA=0", "LOJA=abc", "OTHER=1"}) {
    world.settings(setting);
    // No table exists anywhere: opening one would be an error.
    testsupport::CaptureOutput out;
    // The false result tells the caller that no replication took place. The exact text below also
    // proves that no other message was printed.
    EXPECT_FALSE(run(kSped));
    EXPECT_EQ(out.take(),
              "\r\nAntes de efetuar a Replicacao dos XMLs;voce precisa definir a variavel LOJA=? no "
              "vemo_getenv.ini");
    EXPECT_FALSE(xbase::engine().hide_deleted());
  }
}

TEST_F(PurchaseRoutine, MapsSuppliersThroughTheirDocument) {
  const char* key_d = "35250536116983000173550010000041731128330027";
  make_directory_tables(
      kSource,
      {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018),  // known at the destination
       invoice(kKeyB, 4112, 2, "38858862000122", 4, 880040),  // new supplier ...
       invoice(key_d, 4173, 2, "38858862000122", 4, 880237),  // ... twice
       invoice(kKeyC, 4103, 2, "82196657263", 5, 880012)},    // CPF
      {line(101, "E", "1", 1, 3, 4106, 880018), line(101, "E", "1", 1, 4, 4112, 880040),
       line(101, "E", "1", 1, 4, 4173, 880237), line(101, "E", "1", 1, 5, 4103, 880012),
       // Captured with the batch, but on the first invoice's order with
       // another invoice's number or supplier: written with no invoice.
       line(101, "E", "1", 100, 3, 4112, 880018), line(101, "E", "1", 1000, 4, 4106, 880018)},
      {product(101, "ARROZ", 0, ymd(2020, 1, 1))},
      // Of the first invoice's number only the first is its own payable.
      {payable("0000004106/1", 3, 4106), payable("0000004106/2", 4, 4106), payable("0000004106/3", 3, 4112)},
      central_suppliers(), false);
  // The CNPJ of kKeyA stands twice here: the row with code 2 is deleted and must be passed over,
  // so code 4 applies. Code 4 is also the highest, so the suppliers to be added get 5 and 6.
  make_destination(kSped, {},
                   {supplier("43.693.119/0001-08", 1, "DISTRIBUIDORA SAO JOSE"),
                    supplier("33.167.844/0001-80", 2, "LATICINIOS (DELETED)", true),
                    supplier("56.027.511/0001-51", 3, "ATACADAO"),
                    supplier("33.167.844/0001-80", 4, "LATICINIOS LOJA")});
  run(kSped);

  // Looking up a key that was not written yields 0, a code that none of the checks below expects,
  // so a missing invoice fails them.
  std::map<std::string, double> code_of;
  for (const Stored& s : live_rows(std::string(kSped) + "sf_fatf")) {
    code_of[s.text("FCHAVENFE")] = s.num("PFFOR");
  }
  EXPECT_EQ(code_of[kKeyA], 4);  // the visible row of its CNPJ
  // The first invoice of this supplier adds the row and the second has to find it. Adding it twice
  // would give the second invoice a code of its own.
  EXPECT_EQ(code_of[kKeyB], 5);
  EXPECT_EQ(code_of[key_d], 5);
  EXPECT_EQ(code_of[kKeyC], 6);
  const auto suppliers = read_table(std::string(kSped) + "sccpfor");
  // Four rows were there, counting the deleted one, and two are added for three invoices.
  ASSERT_EQ(suppliers.size(), 6u);
  // Received documents are bare digits, while supplier rows hold them punctuated: 14 digits as a
  // CNPJ, 11 as a CPF. The comparison has to bridge the two forms.
  EXPECT_EQ(suppliers[4].text("CP_CGC"), "38.858.862/0001-22");
  EXPECT_EQ(suppliers[4].num("CP_COD_FOR"), 5);
  EXPECT_EQ(suppliers[5].text("CP_CGC"), "821.966.572-63");
  EXPECT_EQ(suppliers[5].num("CP_COD_FOR"), 6);
  const auto payables = live_rows(std::string(kSped) + "sccpped");
  ASSERT_EQ(payables.size(), 1u);
  EXPECT_EQ(payables[0].text("CP_NUM_PED"), "0000004106/1");
  EXPECT_EQ(payables[0].num("CP_COD_FOR"), 4);
  // Stock grows by the single unit of each of the four invoices. The stray lines have quantities
  // 100 and 1000, so one posted by mistake would stand out in the sum.
  EXPECT_EQ(live_rows(std::string(kSped) + "se_prod")[0].num("PEATUAL"), 5 + 4);
  ASSERT_EQ(live_rows(std::string(kSped) + "se_movnf").size(), 4u);
  for (const Stored& l : live_rows(std::string(kSped) + "se_movnf")) {
    // Leads from the invoice number back to a key. Numbers 4112 and 4173 share a supplier, so
    // kKeyB can stand for both.
    EXPECT_EQ(l.num("MCODFORC"), code_of[l.num("MFNUM") == 4106   ? kKeyA
                                         : l.num("MFNUM") == 4103 ? kKeyC
                                                                  : kKeyB]);
  }
}

// Orders without a usable document take the central supplier's document,
// and without that a placeholder of the central code.
TEST_F(PurchaseRoutine, SupplierWithoutUsableDocument) {
  // Three orders whose own document cannot identify a supplier. Code 2 has a row among the central
  // suppliers to take a document from; code 9 has none.
  make_directory_tables(
      kSource,
      {invoice("", -107, 2, "", 2, 880070),                   // central supplier 2 known
       invoice("", -108, 2, "00000000000000", 9, 880071),     // central supplier 9 unknown
       invoice("", -109, 2, "12345", 9, 880072)},             // not a valid document
      {line(101, "E", "1", 1, 2, -107, 880070), line(101, "E", "1", 1, 9, -108, 880071),
       line(101, "E", "1", 1, 9, -109, 880072)},
      {product(101, "ARROZ", 0, ymd(2020, 1, 1))}, {}, central_suppliers(), false);
  make_destination(kLive);
  run(kLive, true);

  const auto suppliers = live_rows(std::string(kLive) + "sccpfor");
  // One supplier was there before. Orders -108 and -109 both lead to the placeholder of code 9 and
  // must share the one row added for it.
  ASSERT_EQ(suppliers.size(), 3u);
  EXPECT_EQ(suppliers[1].text("CP_CGC"), "56.027.511/0001-51");
  EXPECT_EQ(suppliers[1].text("CP_NOME"), "ATACADAO BOA VISTA");
  EXPECT_EQ(suppliers[2].text("CP_CGC"), "_FORN00000009_");
  EXPECT_EQ(suppliers[2].num("CP_COD_FOR"), 3);
  EXPECT_EQ(suppliers[2].text("CP_NOME"), "");
  const auto invoices = live_rows(std::string(kLive) + "sf_fatf");
  ASSERT_EQ(invoices.size(), 3u);
  EXPECT_EQ(invoices[0].num("PFFOR"), 2);
  // The invoice gets a placeholder for its missing document, although the supplier row holds the
  // central one. The invalid 12345 below stays on its invoice as received, while its supplier row
  // uses the placeholder.
  EXPECT_EQ(invoices[0].text("FCNPJCPF"), "_FORN00000002_");
  EXPECT_EQ(invoices[1].num("PFFOR"), 3);
  EXPECT_EQ(invoices[2].num("PFFOR"), 3);
  EXPECT_EQ(invoices[2].text("FCNPJCPF"), "12345");
  expect_sound_indexes(world.native("live"));
}

TEST_F(PurchaseRoutine, PriceSettingSetsCostAndPrices) {
  // SIM switches the setting on, as S does in a later test. Lowercase s, N and a missing setting
  // leave it off.
  struct Case {
    const char* setting;
    bool on;
  } cases[] = {{"REPLICAR_SALDOS_E_PRECOS_GERENCIAIS=SIM", true},
               {"REPLICAR_SALDOS_E_PRECOS_GERENCIAIS=s", false},
               {"REPLICAR_SALDOS_E_PRECOS_GERENCIAIS=N", false},
               {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    world.settings(std::string("LOJA=2\n") + c.setting);
    // For product 101 the amount 100 over quantity 4 gives the cost 25, and 30 and 31 are its
    // prices. The line of product 303 has quantity 0, so no unit cost can be worked out from its
    // 50.
    make_directory_tables(kSource, {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018)},
                          {line(101, "E", "1", 4, 3, 4106, 880018, 100, 30, 31),
                           line(303, "E", "1", 0, 3, 4106, 880018, 50, 40, 41)},
                          {product(303, "OLEO", 0, ymd(2020, 1, 1), 9)}, {}, central_suppliers(),
                          false);
    // Made anew for each case, so that stock starts from 5 again and ends at 5 + 4 = 9 whatever
    // the setting.
    make_directory_tables(kSped, {}, {},
                          {product(101, "ARROZ", 5, ymd(2019, 1, 1), 7),
                           product(303, "OLEO", 2, ymd(2019, 1, 1), 9)},
                          {}, {}, true);
    run(kSped);
    const auto products = live_rows(std::string(kSped) + "se_prod");
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[0].num("PEATUAL"), 9);
    EXPECT_EQ(products[1].num("PEATUAL"), 2);  // zero quantity: stock unchanged
    if (c.on) {
      EXPECT_EQ(products[0].num("PVLUVEN3"), 25);
      EXPECT_EQ(products[0].num("PVLUVENDA"), 30);
      EXPECT_EQ(products[0].num("PVLUVEN4"), 31);
      // Without a quantity the cost reads 0, yet the sale price is still set, to the line's 40.
      EXPECT_EQ(products[1].num("PVLUVEN3"), 0);
      EXPECT_EQ(products[1].num("PVLUVENDA"), 40);
    } else {
      EXPECT_EQ(products[0].num("PVLUVEN3"), 0);
      EXPECT_EQ(products[0].num("PVLUVENDA"), 7);
      EXPECT_EQ(products[1].num("PVLUVENDA"), 9);
    }
  }
}

TEST_F(PurchaseRoutine, FindsDestinationTablesSpelledInOtherCases) {
  make_directory_tables(kSource, {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018)},
                        {line(101, "E", "1", 4, 3, 4106, 880018)},
                        {product(101, "ARROZ", 0, ymd(2020, 1, 1))},
                        {payable("0000004106/1", 3, 4106)}, central_suppliers(), false);
  const std::string dir = kSped;
  // The tables are spelled in several ways, one with its extension. On a case-sensitive file
  // system a look-up of the lower-case name would miss them.
  make_table(dir + "SF_FATF", invoice_fields(), {}, "sf_fatfn", "fChaveNfe");
  make_table(dir + "SE_MOVNF.DBF", line_fields(), {}, "seim_p", "fnumped");
  make_table(dir + "Se_Prod", product_fields(), {product(101, "ARROZ", 5, ymd(2019, 1, 1))}, "seip_c",
             "pcod");
  make_table(dir + "sccpped", payable_fields(), {});  // no index file yet
  make_table(dir + "SCCPFOR", supplier_fields(), {});
  run(kSped);

  // The folder's own listing, since on Windows a look-up of either spelling
  // finds the one file.
  std::vector<std::string> movement_files;
  for (const auto& e : std::filesystem::directory_iterator(world.native("sped"))) {
    const std::string name = e.path().filename().string();
    if (platform::names_match(name, "se_movnf.dbf")) movement_files.push_back(name);
  }
  // One movement file under its first spelling: the call wrote to it instead of making a
  // lower-case one beside it.
  EXPECT_EQ(movement_files, std::vector<std::string>{"SE_MOVNF.DBF"});
  EXPECT_EQ(live_rows(dir + "SE_MOVNF.DBF").size(), 1u);
  EXPECT_EQ(live_rows(dir + "Se_Prod")[0].num("PEATUAL"), 9);
  EXPECT_EQ(live_rows(dir + "sccpped").size(), 1u);
  EXPECT_EQ(live_rows(dir + "SCCPFOR").size(), 1u);
  // The payables table was made without an index file, so this one comes from the call.
  EXPECT_TRUE(std::filesystem::exists(world.native("sped/sccpped.cdx")));
  expect_sound_indexes(world.native("sped"));
}

TEST_F(PurchaseRoutine, InvoicesWithoutCapturedLinesWaitForTheNextRun) {
  make_directory_tables(kSource, {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018)},
                        {line(101, "S", "1", 4, 3, 4106, 880018), line(101, "E", "C", 4, 3, 4106, 880018)},
                        {product(101, "ARROZ", 0, ymd(2020, 1, 1))},
                        {payable("0000004106/1", 3, 4106)}, central_suppliers(), false);
  make_destination(kSped);
  const std::string out = run_captured(kSped);
  // The invoice is selected but not written, since the call captured no line at all. Its key is
  // not stored, so the next call selects it again.
  EXPECT_NE(out.find("Selecionadas: 1 Sincronizadas:0 ja Existiam:0"), std::string::npos) << out;
  EXPECT_TRUE(live_rows(std::string(kSped) + "sf_fatf").empty());
  EXPECT_TRUE(live_rows(std::string(kSped) + "sccpped").empty());
  const std::string again = run_captured(kSped);
  EXPECT_NE(again.find("Selecionadas: 1 "), std::string::npos) << again;

  // Once another selected invoice brings an entry line, the call writes both:
  // this one with its payable and without lines.
  make_directory_tables(kSource,
                        {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018),
                         invoice(kKeyB, 4112, 2, "38858862000122", 4, 880040)},
                        {line(101, "S", "1", 4, 3, 4106, 880018), line(101, "E", "1", 6, 4, 4112, 880040)},
                        {product(101, "ARROZ", 0, ymd(2020, 1, 1))},
                        {payable("0000004106/1", 3, 4106)}, central_suppliers(), false);
  const std::string both = run_captured(kSped);
  EXPECT_NE(both.find("Selecionadas: 2 Sincronizadas:2 ja Existiam:0"), std::string::npos) << both;
  EXPECT_EQ(keys(kSped), (std::vector<std::string>{kKeyA, kKeyB}));
  const auto lines = live_rows(std::string(kSped) + "se_movnf");
  ASSERT_EQ(lines.size(), 1u);
  // The standing line belongs to kKeyB; the exit line of kKeyA is left out even though that
  // invoice is now written.
  EXPECT_EQ(lines[0].num("MFNUM"), 4112);
  EXPECT_EQ(live_rows(std::string(kSped) + "sccpped").size(), 1u);
}

// A product that neither the destination nor the central holds is created
// under the line's code.
TEST_F(PurchaseRoutine, CreatesAProductUnknownEverywhereUnderItsCode) {
  // No product row is received for code 777, so there is no registration date to copy and the run
  // date is used below.
  make_directory_tables(kSource, {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018)},
                        {line(777, "E", "1", 3, 3, 4106, 880018)}, {}, {}, central_suppliers(),
                        false);
  make_destination(kSped);
  run(kSped);
  const auto products = live_rows(std::string(kSped) + "se_prod");
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[1].num("PCOD"), 777);
  EXPECT_EQ(products[1].num("PEATUAL"), 3);
  EXPECT_EQ(products[1].num("PEATBAL"), 0);
  EXPECT_EQ(products[1].values.at("PDATABAL").date(), ymd(2025, 6, 1));
  EXPECT_EQ(products[1].values.at("PDATACAD").date(), ymd(2025, 6, 2));  // registered today
}

// Two lines of a product the destination lacks: the first creates it, the
// second adds to that row.
TEST_F(PurchaseRoutine, CreatesAProductOnceForTwoOfItsLines) {
  make_directory_tables(kSource, {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018)},
                        {line(202, "E", "1", 4, 3, 4106, 880018), line(202, "E", "1", 6, 3, 4106, 880018)},
                        {product(202, "FEIJAO", 555, ymd(2021, 2, 2), 12)}, {}, central_suppliers(), false);
  make_destination(kSped);
  run(kSped);
  const auto products = read_table(std::string(kSped) + "se_prod");
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[1].num("PCOD"), 202);
  // 4 + 6 = 10: the stock of 555 in the received product row is not taken over. The second line
  // has to see the row that the first one has just created.
  EXPECT_EQ(products[1].num("PEATUAL"), 10);
  EXPECT_EQ(live_rows(std::string(kSped) + "se_movnf").size(), 2u);
}

TEST_F(PurchaseRoutine, ReceivedRecnoAndSyncFields) {
  // RECNO is accepted as a number and FG_SYNC as a character field. With the types the other way
  // round the received table is refused.
  struct Case {
    xbase::FieldDef extra;
    bool accepted;
  } cases[] = {{{"RECNO", 'N', 10, 0}, true},
               {{"FG_SYNC", 'C', 3, 0}, true},
               {{"RECNO", 'C', 10, 0}, false},
               {{"FG_SYNC", 'N', 1, 0}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.name);
    Fields fields = invoice_fields();
    fields.push_back(c.extra);
    // The helper takes rows but no field list, so the invoice table is left empty here and then
    // made again with the extra field.
    make_directory_tables(kSource, {}, {line(101, "E", "1", 3, 3, 4106, 880018)},
                          {product(101, "ARROZ", 0, ymd(2020, 1, 1))}, {}, central_suppliers(), false);
    make_table(std::string(kSource) + "sf_fatf", fields,
               {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018)});
    make_destination(kSped);
    // With the index file removed, its return would show that a refused call had already begun
    // work on the destination.
    std::filesystem::remove(world.native("sped/sf_fatf.cdx"));
    if (c.accepted) {
      EXPECT_TRUE(run(kSped));
      EXPECT_EQ(live_rows(std::string(kSped) + "sf_fatf").size(), 1u);
    } else {
      EXPECT_THROW(run(kSped), platform::Error);
      EXPECT_TRUE(live_rows(std::string(kSped) + "sf_fatf").empty());
      // Stopped before anything was written, not even the destination's tag.
      EXPECT_FALSE(std::filesystem::exists(world.native("sped/sf_fatf.cdx")));
      EXPECT_FALSE(xbase::engine().hide_deleted());
    }
    // Closes whatever a thrown error may have left open, because the next case makes the same
    // files again.
    xbase::engine().close_all();
  }
}

// What cannot be written whole is not begun: a stock that would not fit its
// field, or a destination that lacks a field the price setting writes.
TEST_F(PurchaseRoutine, AnInvoiceThatCannotBeWrittenWholeIsNotBegun) {
  // The first case would need 99999995 + 10 = 100000005, a digit more than the stock the field
  // holds now. The second removes PVLUVEN3, which is written to when the price setting is on.
  struct Case {
    const char* name;
    double stock;  // of product 101 at the destination
    bool price_setting;
    bool product_without_cost;
    const char* error;
  } cases[] = {{"stock too wide", 99999995, false, false, "PEATUAL does not fit"},
               {"no cost field", 5, true, true, "field PVLUVEN3 not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.settings(std::string("LOJA=2\n") +
                   (c.price_setting ? "REPLICAR_SALDOS_E_PRECOS_GERENCIAIS=S" : ""));
    // In the first case the line of product 202 could be written and the one of 101 could not. The
    // check has to cover the whole invoice beforehand, or a new product 202 would be left behind.
    make_directory_tables(kSource, {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018)},
                          {line(202, "E", "1", 1, 3, 4106, 880018),
                           line(101, "E", "1", 10, 3, 4106, 880018)},
                          {product(202, "FEIJAO", 0, ymd(2020, 1, 1))},
                          {payable("0000004106/1", 3, 4106)}, central_suppliers(), false);
    make_destination(kSped);
    Fields fields;
    for (const xbase::FieldDef& f : product_fields()) {
      if (!c.product_without_cost || f.name != "PVLUVEN3") fields.push_back(f);
    }
    make_table(std::string(kSped) + "se_prod", fields, {product(101, "ARROZ", c.stock, ymd(2019, 1, 1))},
               "seip_c", "pcod");
    std::string error, logged;
    {
      testsupport::CaptureOutput out;
      // Caught by hand so that the message can be compared and the console text still taken after
      // the error.
      try {
        run(kSped);
      } catch (const platform::Error& e) {
        error = e.what();
      }
      logged = out.take();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A value that does not fit stops its invoice with a logged line.
    EXPECT_EQ(logged.find("Nota nao gravada em \\sped\\: nota " + std::string(kKeyA)) !=
                  std::string::npos,
              !c.price_setting)
        << logged;
    EXPECT_FALSE(xbase::engine().table_exists("mem:_fatf"));
    xbase::engine().close_all();
    const std::string dir = kSped;
    // read_table counts deleted rows too, so empty tables mean that nothing was written, not that
    // it was taken back as in the next test.
    EXPECT_TRUE(read_table(dir + "sf_fatf").empty());
    EXPECT_TRUE(read_table(dir + "se_movnf").empty());
    EXPECT_TRUE(read_table(dir + "sccpped").empty());
    EXPECT_EQ(read_table(dir + "sccpfor").size(), 1u);
    EXPECT_EQ(read_table(dir + "se_prod").size(), 1u);
    EXPECT_EQ(read_table(dir + "se_prod")[0].num("PEATUAL"), c.stock);
    EXPECT_FALSE(xbase::engine().hide_deleted());
  }
}

// A product row that another program holds locked stops the invoice midway:
// what was written for it is taken back, and the next call writes it once.
TEST_F(PurchaseRoutine, UndoesTheInvoiceWhenAProductIsLocked) {
  make_directory_tables(kSource, {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018)},
                        {line(101, "E", "1", 10, 3, 4106, 880018), line(303, "E", "1", 2, 3, 4106, 880018)},
                        {}, {payable("0000004106/1", 3, 4106)}, central_suppliers(), false);
  const std::string dir = kSped;
  make_directory_tables(dir, {}, {},
                        {product(101, "ARROZ", 5, ymd(2019, 1, 1)), product(303, "OLEO", 2, ymd(2019, 1, 1))},
                        {}, {supplier("43.693.119/0001-08", 1, "DISTRIBUIDORA SAO JOSE")}, true);
  {
    // Locks record 2, product 303, whose line comes after that of product 101, so the call can
    // have posted the first line when it is stopped. The lock ends at the closing brace, before
    // the call that must succeed.
    LockHolder other(dir + "se_prod", 2);
    ASSERT_TRUE(other.locked());
    EXPECT_THROW(run(kSped), platform::Error);
  }
  EXPECT_FALSE(xbase::engine().hide_deleted());
  EXPECT_FALSE(xbase::engine().table_exists("mem:_fatf"));
  EXPECT_FALSE(xbase::engine().table_exists("mem:_mov"));
  // Rows taken back may remain in the files as deleted records, so the standing rows are what
  // counts.
  EXPECT_TRUE(live_rows(dir + "sf_fatf").empty());
  EXPECT_TRUE(live_rows(dir + "se_movnf").empty());
  EXPECT_EQ(live_rows(dir + "sccpfor").size(), 1u);
  // Stock is a changed value, not an added row, so taking back means restoring the number: 15 here
  // would mean that the first line's 10 units stayed posted.
  EXPECT_EQ(live_rows(dir + "se_prod")[0].num("PEATUAL"), 5);
  EXPECT_EQ(live_rows(dir + "se_prod")[1].num("PEATUAL"), 2);

  EXPECT_TRUE(run(kSped));
  const auto invoices = live_rows(dir + "sf_fatf");
  ASSERT_EQ(invoices.size(), 1u);
  EXPECT_EQ(live_rows(dir + "se_movnf").size(), 2u);
  EXPECT_EQ(live_rows(dir + "sccpped").size(), 1u);
  const auto suppliers = live_rows(dir + "sccpfor");
  ASSERT_EQ(suppliers.size(), 2u);
  // Compared with the supplier row itself, since what matters is that invoice and supplier agree
  // on the code.
  EXPECT_EQ(invoices[0].num("PFFOR"), suppliers[1].num("CP_COD_FOR"));
  // 5 + 10 and, below, 2 + 2: each line is posted once despite the earlier attempt.
  EXPECT_EQ(live_rows(dir + "se_prod")[0].num("PEATUAL"), 15);
  EXPECT_EQ(live_rows(dir + "se_prod")[1].num("PEATUAL"), 4);
  expect_sound_indexes(world.native("sped"));
}

}  // namespace
}  // namespace purchase_test
