/*
 * Implements the helpers shared at the host boundary: JSON conversion through Python's json
 * module, the package data path, target selection for a request, and the turning of C++ failures
 * into Python errors. Dicts cross as compact sorted JSON text, and results come back through
 * json.loads. Error messages are decoded as UTF-8, and only those that are not UTF-8 are decoded
 * again with \xNN escapes, so a caller's raw bytes quoted in a message never replace the error
 * with a decoding failure.
 */
#include "module/host.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "data/json_text.hpp"
#include "data/target_catalog.hpp"

namespace fs = std::filesystem;

namespace vornix::module {
namespace {

py::object json_module() { return py::module_::import("json"); }

// The message as a new str reference, bytes that are not UTF-8 as \xNN escapes;
// null with the Python error set when even that fails.
PyObject* readable_message(std::string_view message) {
    return PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
}

bool is_utf8(std::string_view message) {
    // Strict decoding with no error handler; the UnicodeDecodeError it raises is cleared so that
    // no Python error stays pending when this answers false.
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), nullptr);
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    Py_DECREF(text);
    return true;
}

// The Python type the binding library gives a standard exception.
PyObject* standard_error_type(const std::exception& error) {
    // dynamic_cast also matches subclasses, so a type derived from std::out_of_range still maps to
    // IndexError; anything unmatched becomes RuntimeError.
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return PyExc_MemoryError;
    }
    if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) {
        return PyExc_IndexError;
    }
    if (dynamic_cast<const std::overflow_error*>(&error) != nullptr) {
        return PyExc_OverflowError;
    }
    if (dynamic_cast<const std::domain_error*>(&error) != nullptr ||
        dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
        dynamic_cast<const std::length_error*>(&error) != nullptr ||
        dynamic_cast<const std::range_error*>(&error) != nullptr) {
        return PyExc_ValueError;
    }
    return PyExc_RuntimeError;
}

// The UTF-8 bytes of a str; a code point that UTF-8 cannot write, which can
// only be a lone surrogate, is refused by name.
std::string utf8_text(const py::str& text, std::string_view argument) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (bytes != nullptr) {
        return std::string(bytes, static_cast<std::size_t>(size));
    }
    // Fetches the pending encode error; any other error, or one whose start index can't be read,
    // is rethrown as it came.
    py::error_already_set encode_error;
    Py_ssize_t start = 0;
    if (!encode_error.matches(PyExc_UnicodeEncodeError) ||
        PyUnicodeEncodeError_GetStart(encode_error.value().ptr(), &start) != 0) {
        throw encode_error;
    }
    char code_point[16];
    std::snprintf(code_point, sizeof code_point, "U+%04X",
                  static_cast<unsigned>(PyUnicode_ReadChar(text.ptr(), start)));
    throw py::value_error(std::string(argument) + " holds text that is not valid Unicode: lone surrogate " +
                          code_point);
}

py::dict as_dict(py::object value) {
    // A dict is borrowed as it is; any other value goes through Python's dict constructor, which
    // raises for values it can't convert.
    if (py::isinstance<py::dict>(value)) {
        return py::reinterpret_borrow<py::dict>(value);
    }
    return py::dict(value);
}

}  // namespace

std::string dict_to_json_text(const py::dict& value, std::string_view argument) {
    using namespace py::literals;
    // allow_nan=False makes a NaN or infinite float raise ValueError from dumps.
    // ensure_ascii=False keeps non-ASCII characters, so a lone surrogate reaches utf8_text instead
    // of being escaped. Example: {"b": 1, "a": 2} becomes {"a":2,"b":1}.
    py::str text = json_module().attr("dumps")(value, "separators"_a = py::make_tuple(",", ":"),
                                               "sort_keys"_a = true, "allow_nan"_a = false, "ensure_ascii"_a = false);
    return utf8_text(text, argument);
}

py::dict json_text_to_dict(const std::string& text) { return as_dict(json_module().attr("loads")(py::str(text))); }

py::dict project_settings_text_to_dict(const std::string& result_text) {
    py::object json = json_module();
    py::dict result = as_dict(json.attr("loads")(py::str(result_text)));
    // pop without a default raises KeyError when the result lacks project_settings_json; the
    // nested text is then parsed a second time.
    py::object settings_text = result.attr("pop")("project_settings_json");
    result["project_settings"] = json.attr("loads")(settings_text);
    return result;
}

fs::path package_data_path(const char* sub_path) {
    // Imports the module by its own name to read __file__, so the data directory follows wherever
    // the extension is installed.
    py::object file = py::module_::import("vornix_metadata").attr("__file__");
    return fs::path(file.cast<std::string>()).parent_path() / "vornix_metadata_data" / sub_path;
}

std::string target_data_for_request(std::string_view request_json, detail::TargetDocumentScan& targets) {
    const nlohmann::json request = detail::parse_json_text(request_json);
    // slicer_id is required and must be a string, and at() throws when it is missing. An absent
    // application_version stays empty.
    const std::string slicer_id = request.at("slicer_id").get<std::string>();
    const fs::path data_root = package_data_path("");
    std::string application_version;
    if (const auto version = request.find("application_version"); version != request.end()) {
        application_version = version->get<std::string>();
    }
    return detail::select_target_data(targets, slicer_id, application_version, data_root);
}

std::array<std::string, 6> legacy_import_target_data(detail::TargetDocumentScan& scan) {
    std::array<std::string, 6> targets;
    std::size_t filled = 0;
    // Entries are taken in catalog order. Those without template_import are skipped, and
    // legacy_import_slot excludes an entry only when it is present and false. A seventh qualifying
    // entry makes at() throw std::out_of_range.
    for (const auto& entry : detail::default_catalog_targets()) {
        if (!entry.at("template_import").get<bool>()) {
            continue;
        }
        if (const auto slot = entry.find("legacy_import_slot"); slot != entry.end() && !slot->get<bool>()) {
            continue;
        }
        const std::string slicer_id = entry.at("slicer_id").get<std::string>();
        targets.at(filled++) = detail::select_target_data(scan, slicer_id, "", package_data_path(""));
    }
    return targets;
}

void raise_project_validation_error(const vornix::ProjectSettingsError& error) {
    // Without a detail the error is an ordinary ValueError. raise_value_error never returns, so
    // the class lookup below runs only for errors that carry a detail.
    if (error.detail.empty()) {
        raise_value_error(error.what());
    }
    py::object error_class = py::module_::import("vornix_metadata").attr("ProjectValidationError");
    py::object instance = error_class(py::str(std::string(error.what())));
    // detail arrives as JSON text and is parsed, so Python sees structured data on the exception.
    instance.attr("detail") = json_module().attr("loads")(py::str(error.detail));
    PyErr_SetObject(error_class.ptr(), instance.ptr());
    throw py::error_already_set();
}

void register_readable_error_translation() {
    // Local translators apply only to this module's functions. Python errors, the binding
    // library's own exceptions and UTF-8 messages are rethrown to the standard translation; only a
    // message with non-UTF-8 bytes is set here.
    py::register_local_exception_translator([](std::exception_ptr pointer) {
        try {
            std::rethrow_exception(pointer);
        } catch (const py::error_already_set&) {
            throw;
        } catch (const py::builtin_exception&) {
            throw;
        } catch (const std::exception& error) {
            if (is_utf8(error.what())) {
                throw;
            }
            PyObject* text = readable_message(error.what());
            if (text != nullptr) {
                PyErr_SetObject(standard_error_type(error), text);
                Py_DECREF(text);
            }
        }
    });
}

void raise_value_error(std::string_view message) {
    PyObject* text = readable_message(message);
    // When even escaped decoding fails, the decoder's own Python error is raised in place of
    // ValueError.
    if (text == nullptr) {
        throw py::error_already_set();
    }
    PyErr_SetObject(PyExc_ValueError, text);
    Py_DECREF(text);
    throw py::error_already_set();
}

}  // namespace vornix::module
