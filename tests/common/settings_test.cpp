/*
 * Exercises settings files and the lookups built on them with real files in a temporary directory.
 * The fixtures make that directory the working directory, so bare names such as "s.ini" land in
 * it. Most reading and writing tests load a text, call the typed readers or writers, and then
 * compare values or the exact bytes left by UpdateFile. XGETENV keeps what it has read for the
 * rest of the run, so its fixture clears that shared state around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/inifiles.h"
#include "platform/error.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

using testsupport::TempDir;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Loads `contents` as "s.ini" in the test's working directory.
  TIniFile load(const std::string& contents) {
    testsupport::write_file(dir_ / "s.ini", contents);
    TIniFile ini;
    EXPECT_EQ(ini.New("s.ini"), &ini);
    return ini;
  }
  std::string written() { return testsupport::read_file(dir_ / "s.ini"); }

  TempDir dir_;
  // Declared after dir_ because it is built from dir_'s path, and so that it is destroyed before
  // the directory object is.
  testsupport::ScopedCwd cwd_{dir_.path()};
};

TEST_F(SettingsTest, LoaderReadsLinesSectionsAndKeys) {
  const std::string long_value(300, 'v');
  // The rows fix the loader's choices. The first of two equal keys wins, and only the first of two
  // equal sections is searched. A "[" after a blank is no header, so the A=1 below it still
  // belongs to [other]. Without "]" the name runs to the end of the line, trailing blanks
  // included. Trailing spaces are dropped from keys and values, but a trailing tab is kept.
  struct Case {
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> value;  // nothing: the default
  } cases[] = {
      {"[getenv]\r\nA=1\r\n", "getenv", "A", "1"},
      {"[getenv]\nA=1\n", "getenv", "A", "1"},
      {"[getenv]\rA=1\r", "getenv", "A", "1"},
      {"[getenv]\r\nA=1", "getenv", "A", "1"},
      {"[getenv]", "getenv", "A", std::nullopt},
      {"\xEF\xBB\xBF[getenv]\r\nA=1\r\n", "getenv", "A", "1"},
      {"[GETENV]\r\na=Mixed Value\r\n", "getenv", "A", "Mixed Value"},
      {"[getenv]\r\n \tA  =\t x  y  \r\n", "getenv", "A", "x  y"},
      {"[getenv]\r\nA\t=1\r\n", "getenv", "A\t", "1"},
      {"[getenv]\r\nA= v\t\r\n", "getenv", "A", "v\t"},
      {"[getenv]\r\nA=x=y\r\n", "getenv", "A", "x=y"},
      {"[getenv]\r\nA=\r\n", "getenv", "A", ""},
      {"[getenv]\r\nA\r\n", "getenv", "A", ""},
      {"[getenv]\r\nA=1\r\nA=2\r\n", "getenv", "A", "1"},
      {"[getenv]\r\nB=1\r\n[getenv]\r\nA=2\r\n", "getenv", "A", std::nullopt},
      {"[ getenv ]\r\nA=1\r\n", "getenv", "A", std::nullopt},
      {"[ getenv ]\r\nA=1\r\n", " getenv ", "A", "1"},
      {"[getenv\r\nA=1\r\n", "getenv", "A", "1"},
      {"[getenv  \r\nA=1\r\n", "getenv  ", "A", "1"},
      {"[getenv  \r\nA=1\r\n", "getenv", "A", std::nullopt},
      {"[getenv] trailing text\r\nA=1\r\n", "getenv", "A", "1"},
      {"[getenv]\r\n;A=1\r\n", "getenv", "A", std::nullopt},
      {"[getenv]\r\n;A=1\r\n", "getenv", ";A", std::nullopt},
      {"[other]\r\n [getenv]\r\nA=1\r\n", "getenv", "A", std::nullopt},
      {"[other]\r\n [getenv]\r\nA=1\r\n", "other", "A", "1"},
      {"A=top\r\n[getenv]\r\n", "getenv", "A", std::nullopt},
      {"A=top\r\n[getenv]\r\n", "", "A", "top"},
      {"A=top\r\n[getenv]\r\n", " \t", "A", "top"},
      {"[getenv]\r\nA=in\r\n", "", "A", std::nullopt},
      {"[getenv]\r\n\r\n   \r\nA=1\r\n", "getenv", "A", "1"},
      {"[getenv]\r\nA=" + long_value + "\r\n", "getenv", "A", long_value},
  };
  // Reading with and without a default tells an absent key from an empty one: "A=" gives "" both
  // times, while a missing A gives nullopt and then "dflt".
  for (const auto& c : cases) {
    const TIniFile ini = load(c.file);
    EXPECT_EQ(ini.ReadString(c.section, c.key), c.value) << testing::PrintToString(c.file);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.value.value_or("dflt"));
  }
}

TEST_F(SettingsTest, MissingFileIsCreatedEmpty) {
  TIniFile ini;
  ASSERT_EQ(ini.New("new.ini"), &ini);
  EXPECT_EQ(testsupport::read_file(dir_ / "new.ini"), "");
  EXPECT_EQ(ini.ReadString("getenv", "A", "d"), "d");
  EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(SettingsTest, UnreadableFileIsAnErrorNamingIt) {
  // A directory with the file's name exists but cannot be read as text, so New must throw instead
  // of taking it for a missing file to create.
  std::filesystem::create_directory(dir_ / "bad.ini");
  TIniFile ini;
  try {
    ini.New("bad.ini");
    FAIL() << "a directory was read as a settings file";
  } catch (const platform::Error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.ini"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsTest, EmptyFileNameIsRefusedWithANotice) {
  testsupport::CaptureOutput err(2);
  TIniFile ini;
  // A name of only blanks and tabs counts as empty. It gives a null result and a notice on
  // standard error, not an exception.
  EXPECT_EQ(ini.New(" \t"), nullptr);
  EXPECT_EQ(err.take(), "No filename passed to TIniFile():New()");
}

// A changed key keeps its place and its spelling in the file: writing "K" gives "k=changed". A new
// key goes to the end of its named section, but a new top-level key goes before the others.
// UpdateFile also normalises: "other" becomes "other=", the text after "[Two]" is dropped, and a
// blank line follows each named section.
TEST_F(SettingsTest, WritesLandWhereTheyBelongAndUpdateFileWritesCrLf) {
  TIniFile ini = load("top=1\r\n;note\r\n[One]\r\nk=v\r\n;c\r\nother\r\n[Two] x\r\n");
  ini.WriteString("one", "K", "changed");
  ini.WriteString("ONE", "added", "a");
  ini.WriteString("", "first", "f");
  ini.WriteString("", "TOP", "2");
  ini.WriteString("new", "n", "");
  testsupport::CaptureOutput err(2);
  ini.WriteString("one", " ", "ignored");
  EXPECT_EQ(err.take(), "Must specify an identifier");
  ini.UpdateFile();
  EXPECT_EQ(written(),
            "first=f\r\ntop=2\r\n;note\r\n"
            "[One]\r\nk=changed\r\n;c\r\nother=\r\nadded=a\r\n\r\n"
            "[Two]\r\n\r\n"
            "[new]\r\nn=\r\n\r\n");
}

// The default stands in only for an absent key. Text that is present but unusable gives the type's
// own empty result: "abc" reads as 0 and not 7, and 30 February as an empty date and not
// 2020-01-01. Only the lower case ".t." is true here; ".T." reads as false even with a true
// default.
TEST_F(SettingsTest, TypedValuesGoThroughTheirTexts) {
  TIniFile ini = load("[s]\r\nneg=-3.25abc\r\nword=abc\r\nyes=.t.\r\nYES2=.T.\r\nbaddate=20230230\r\n");
  EXPECT_DOUBLE_EQ(ini.ReadNumber("s", "neg", 7), -3.25);
  EXPECT_DOUBLE_EQ(ini.ReadNumber("s", "word", 7), 0);
  EXPECT_DOUBLE_EQ(ini.ReadNumber("s", "absent", 7.5), 7.5);
  EXPECT_TRUE(ini.ReadBool("s", "yes", false));
  EXPECT_FALSE(ini.ReadBool("s", "yes2", true));
  EXPECT_TRUE(ini.ReadBool("s", "absent", true));
  EXPECT_TRUE(ini.ReadDate("s", "baddate", xbase::Date::from_ymd(2020, 1, 1)).empty());

  const xbase::Date leap = xbase::Date::from_ymd(2024, 2, 29);
  EXPECT_EQ(ini.ReadDate("s", "absent", leap), leap);
  ini.WriteDate("s", "d", leap);
  ini.WriteBool("s", "b", false);
  EXPECT_EQ(ini.ReadString("s", "d"), "20240229");
  EXPECT_EQ(ini.ReadDate("s", "d", {}), leap);
  // An empty date is stored as eight blanks. The key is then present, so reading it back gives an
  // empty date and not the default.
  ini.WriteDate("s", "e", {});
  EXPECT_EQ(ini.ReadString("s", "e"), "        ");
  EXPECT_TRUE(ini.ReadDate("s", "e", leap).empty());
  EXPECT_EQ(ini.ReadString("s", "b"), ".f.");
}

// Large and small numbers are written without an exponent, and negative zero loses its sign. Each
// text must still read back as the same number.
TEST_F(SettingsTest, NumbersAreWrittenAsPlainDecimalText) {
  TIniFile ini = load("");
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.5"}, {-40, "-40"}, {0.1, "0.1"}, {-0.0, "0"}, {1e20, "100000000000000000000"}, {1e-7, "0.0000001"},
  };
  for (const auto& [number, text] : cases) {
    ini.WriteNumber("s", "n", number);
    EXPECT_EQ(ini.ReadString("s", "n"), text);
    EXPECT_DOUBLE_EQ(ini.ReadNumber("s", "n", 1), number) << text;
    EXPECT_DOUBLE_EQ(ini.ReadNumber("s", "absent", number), number) << text;  // the default goes through its text
  }
}

TEST_F(SettingsTest, CommentsSectionsAndDeletion) {
  TIniFile ini = load("k0=0\r\n[a]\r\n;id:old\r\nx=;ID:value\r\ny=1\r\ny=2\r\n[b]\r\nz=1\r\n[A]\r\nw=1\r\n");
  // Section names are listed as spelled in the file, so "a" and "A" both appear, yet a lookup
  // ignores case and stops at the first match: ReadSection("A") lists the keys of [a]. Comment
  // lines are left out and repeated keys are kept.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"a", "b", "A"}));
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"x", "y", "y"}));
  EXPECT_EQ(ini.ReadSection(""), (std::vector<std::string>{"k0"}));
  EXPECT_TRUE(ini.ReadSection("none").empty());

  ini.WriteComment("a", "Id", ";id:new");      // the first entry beginning with ";id:"
  ini.WriteComment("a", "other", ";other:1");  // none: added at the end
  ini.WriteComment("none", "id", ";id:x");     // no such section: nothing
  ini.DeleteKey("a", "Y");                     // the first y only
  ini.DeleteKey("a", "missing");
  ini.EraseSection("B");
  ini.EraseSection("");  // top-level key entries
  ini.UpdateFile();
  // "x=;ID:value" survives because the comment mark is in its value, not at the start of the
  // entry. Of the two y entries, y=2 remains. Erasing "B" removed [b], and erasing "" removed k0.
  EXPECT_EQ(written(), "[a]\r\n;id:new\r\nx=;ID:value\r\ny=2\r\n;other:1\r\n\r\n[A]\r\nw=1\r\n\r\n");
}

class XgetenvTest : public ::testing::Test {
 protected:
  // Settings read by one test would otherwise answer the lookups of the next, whose working
  // directory differs.
  void SetUp() override { common::forget_settings(); }
  void TearDown() override { common::forget_settings(); }
  TempDir dir_;
  testsupport::ScopedCwd cwd_{dir_.path()};
};

TEST_F(XgetenvTest, MissingFileIsCreatedAndEveryLookupGivesItsDefault) {
  EXPECT_EQ(XGETENV("SYNC_DIRETORIO_DA_CENTRAL", "c:\\vovozi\\"), "c:\\vovozi\\");
  EXPECT_EQ(XGETENV("LOJA"), std::nullopt);
  EXPECT_EQ(testsupport::read_file(dir_ / "vemo_getenv.ini"), "");
}

// LOJA=9 stands above the section and is not seen, so the answer is 2. Section and key match in
// either case, and an empty value is returned in place of the default "d".
TEST_F(XgetenvTest, ReadsTheGetenvSectionOnceARun) {
  testsupport::write_file(dir_ / "vemo_getenv.ini",
                          "LOJA=9\r\n[GetEnv]\r\nloja=2\r\nSYNC_DIR_SPED=\r\nSYNC_ALTERA_PRECOS_PELA_CENTRAL=n\r\n");
  EXPECT_EQ(XGETENV("LOJA"), "2");
  EXPECT_EQ(XGETENV("SYNC_DIR_SPED", "d"), "");
  EXPECT_EQ(XGETENV("sync_altera_precos_pela_central"), "n");
  // The new file says 5, but the answer stays 2 because the first lookup's settings are still
  // held.
  testsupport::write_file(dir_ / "vemo_getenv.ini", "[getenv]\r\nLOJA=5\r\n");
  EXPECT_EQ(XGETENV("LOJA"), "2");
}

// An empty path stays empty, since a lone backslash would name the root. A closing forward slash
// also counts as an ending, so nothing is added to "/srv/x/".
TEST(AsDirectory, AppendsTheMissingBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"c:\\vovozi", "c:\\vovozi\\"}, {"c:\\vovozi\\", "c:\\vovozi\\"}, {"/srv/x/", "/srv/x/"}, {"a", "a\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AS_DIRECTORY(in), out) << in;
}

}  // namespace
