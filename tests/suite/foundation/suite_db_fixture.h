#pragma once
// A suite database made from the table catalogue in a private temporary
// folder (XDG_CONFIG_HOME and XDG_DATA_HOME pointed there), made once per
// suite and shared by its tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "suite/data/session.h"
#include "suite/foundation/table_catalogue.h"
#include "tests/support/test_support.h"

namespace foundationtest {

class SuiteDatabase {
public:
    // `skip`: a table ("Alias.Table") left out, to see what its absence does;
    // `aliases`: the alias map's text, when the default will not do.
    explicit SuiteDatabase(const std::string& skip = {}, const std::string& aliases = {}) {
        Save("XDG_CONFIG_HOME", config_);
        Save("XDG_DATA_HOME", data_);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        if (!aliases.empty()) {
            std::filesystem::create_directories(dir_ / "config" / "corvelparking");
            std::ofstream(dir_ / "config" / "corvelparking" / "aliases.ini") << aliases;
        }
        session = std::make_unique<suite::data::TSession>();
        if (skip.empty()) {
            suite::PrepareSuiteDatabase(*session);
        } else {
            for (const auto& t : suite::TableCatalogue())
                if (t.Alias + "." + t.Def.Name != skip) session->CreateTable(t.Alias, t.Def);
        }
    }
    ~SuiteDatabase() {
        session.reset();
        Restore("XDG_CONFIG_HOME", config_);
        Restore("XDG_DATA_HOME", data_);
    }
    SuiteDatabase(const SuiteDatabase&) = delete;
    SuiteDatabase& operator=(const SuiteDatabase&) = delete;

    std::string Path() const { return session->DefaultDatabase(); }
    const testsupport::TempDir& Dir() const { return dir_; }
    std::unique_ptr<suite::data::TSession> session;

private:
    struct Env {
        bool had = false;
        std::string value;
    };
    static void Save(const char* name, Env& e) {
        const char* v = std::getenv(name);
        e.had = v != nullptr;
        if (v) e.value = v;
    }
    static void Restore(const char* name, const Env& e) {
        if (e.had)
            setenv(name, e.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Env config_, data_;
    testsupport::TempDir dir_;
};

}  // namespace foundationtest
