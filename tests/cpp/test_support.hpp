#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vornix::test {

// The data directory of the repository, the one that `pip install` packages.
inline std::filesystem::path packaged_data_root() { return VORNIX_PACKAGED_DATA_ROOT; }

// A fresh directory below the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path() / ("vornix-test-" + std::to_string(device()) + "-" +
                                                          std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `content` to the relative path, creating its directories.
    std::filesystem::path write(const std::string& relative, std::string_view content) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream stream(file, std::ios::binary);
        stream.write(content.data(), static_cast<std::streamsize>(content.size()));
        return file;
    }
    std::filesystem::path write_json(const std::string& relative, const nlohmann::json& value) const {
        return write(relative, value.dump());
    }

private:
    std::filesystem::path path_;
};

// While it lives, the global C++ locale, which new streams take, writes and
// reads numbers with a decimal comma; it needs no locale of the system.
class DecimalCommaStreams {
public:
    DecimalCommaStreams() : previous_(std::locale::global(std::locale(std::locale::classic(), new CommaPoint))) {}
    ~DecimalCommaStreams() { std::locale::global(previous_); }
    DecimalCommaStreams(const DecimalCommaStreams&) = delete;
    DecimalCommaStreams& operator=(const DecimalCommaStreams&) = delete;

private:
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::locale previous_;
};

// Sets the C locale of the process to one with a decimal comma, made with
// localedef (below `scratch`) when the machine lacks one; its name, or nothing
// when none can be had.
inline std::optional<std::string> decimal_comma_locale(const TempDir& scratch) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            return name;
        }
    }
    const std::string archive = (scratch.path() / "de_DE.UTF-8").string();
    const std::string command = "localedef -i de_DE -f UTF-8 '" + archive + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    setenv("LOCPATH", scratch.path().c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        unsetenv("LOCPATH");
        return std::nullopt;
    }
    return "de_DE.UTF-8";
}

}  // namespace vornix::test

// Expects `statement` to throw `error_type` whose what() equals `message` exactly.
#define EXPECT_THROW_MESSAGE(statement, error_type, message)                                       \
    do {                                                                                             \
        try {                                                                                        \
            statement;                                                                               \
            ADD_FAILURE() << "expected " #error_type " with message: " << (message);                \
        } catch (const error_type& thrown_error) {                                                   \
            EXPECT_EQ(std::string(thrown_error.what()), std::string(message));                       \
        }                                                                                            \
    } while (false)

// Expects `statement` to throw `error_type` whose what() starts with `prefix`.
#define EXPECT_THROW_PREFIX(statement, error_type, prefix)                                         \
    do {                                                                                             \
        try {                                                                                        \
            statement;                                                                               \
            ADD_FAILURE() << "expected " #error_type " starting with: " << (prefix);                \
        } catch (const error_type& thrown_error) {                                                   \
            EXPECT_EQ(std::string(thrown_error.what()).rfind(std::string(prefix), 0), 0u)            \
                << "message: " << thrown_error.what();                                               \
        }                                                                                            \
    } while (false)
