// The credential store on the Secret Service (D-Bus), through libsecret's
// service calls only: its password calls may keep the secret in a file of
// its own instead (inside a sandbox, or when SECRET_BACKEND asks for it), and
// a credential must never land in a file.
#include "core/platform/credentials.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace norvale::platform {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Takes the GError of one libsecret call and frees it.
class CallError {
public:
    CallError() = default;
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() {
        if (error_) g_error_free(error_);
    }
    GError** out() noexcept { return &error_; }
    // The failure's own text, without the D-Bus error name a remote error carries.
    Error error() const {
        if (!error_) return Error("unknown Secret Service failure");
        g_dbus_error_strip_remote_error(error_);
        return Error(error_->message);
    }

private:
    GError* error_ = nullptr;
};

// Our items carry the schema's name and one attribute, the credential's name.
const SecretSchema& credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.norvale.SavedDevicePassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

TablePtr attributes_for(const std::string& name) {
    return TablePtr(secret_attributes_build(&credential_schema(), "target", name.c_str(), nullptr));
}

Result<ServicePtr> connect() {
    CallError call;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, call.out()));
    if (!service) return fail(call.error());
    return service;
}

}  // namespace

std::optional<std::string> read_credential(std::string_view name) {
    const auto service = connect();
    if (!service) return std::nullopt;
    const TablePtr attributes = attributes_for(std::string(name));
    CallError call;
    const ValuePtr value(
        secret_service_lookup_sync(service->get(), &credential_schema(), attributes.get(), nullptr, call.out()));
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

Result<void> write_credential(std::string_view name, std::string_view secret) {
    const auto service = connect();
    if (!service) return fail(service.error());
    const std::string owned_name(name);
    const TablePtr attributes = attributes_for(owned_name);
    // The program's secrets are texts; the type lets keyring tools show them.
    const ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    CallError call;
    // The item's label, which keyring tools list, is the credential's name.
    if (!secret_service_store_sync(service->get(), &credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   owned_name.c_str(), value.get(), nullptr, call.out())) {
        return fail(call.error());
    }
    return {};
}

void delete_credential(std::string_view name) {
    const auto service = connect();
    if (!service) return;
    const TablePtr attributes = attributes_for(std::string(name));
    CallError call;
    secret_service_clear_sync(service->get(), &credential_schema(), attributes.get(), nullptr, call.out());
}

}  // namespace norvale::platform
