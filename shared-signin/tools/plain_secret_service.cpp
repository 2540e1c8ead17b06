// A Secret Service provider that offers only the unencrypted "plain" session and holds no items.
// The end-to-end tests run it on a private bus to check that the sign-in refuses such a store.
// Prints "ready" once it owns the name; runs until killed.
#include <cstdio>

#include <gio/gio.h>

namespace {

// GDBus checks calls against this description before dispatching them, so a method must be
// declared here as well as handled in on_call.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/>
      <arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/>
      <arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/>
      <arg name="locked" type="ao" direction="out"/>
    </method>
  </interface>
</node>)";

// Each path answers the invocation exactly once and then returns, because the answering functions
// take over its reference.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "OpenSession") == 0) {
    const gchar* algorithm = nullptr;
    GVariant* input = nullptr;
    // The algorithm is borrowed from the parameters and stays valid after the unref below; the
    // input variant is a new reference that has to be released.
    g_variant_get(parameters, "(&sv)", &algorithm, &input);
    const bool plain = g_strcmp0(algorithm, "plain") == 0;
    g_variant_unref(input);
    // Refusing the encrypted algorithm makes libsecret ask again for a plain session, which is
    // accepted below.
    if (!plain) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                 "only plain sessions");
      return;
    }
    // A plain session exchanges no key, so the output is just an empty string in a variant. The
    // path serves as a name; no object is registered there.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/plain"));
    return;
  }
  if (g_strcmp0(method, "SearchItems") == 0) {
    // Two empty lists mean a successful search without matches, not an error.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0),
                                                                    g_variant_new_objv(nullptr, 0)));
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {nullptr}};

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  // The object is registered before the name is requested, so whoever sees the name finds the
  // object behind it. An id of 0 means that registration failed.
  if (!node || g_dbus_connection_register_object(bus, "/org/freedesktop/secrets", node->interfaces[0], &kVTable,
                                                 nullptr, nullptr, &error) == 0) {
    std::fprintf(stderr, "cannot serve: %s\n", error->message);
    return 1;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 owned = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &owned);
    g_variant_unref(reply);
  }
  // 1 is the bus's answer for becoming the primary owner. A failed call leaves 0 and ends here
  // too, as does a name that another process already holds.
  if (owned != 1) {
    std::fprintf(stderr, "cannot own org.freedesktop.secrets\n");
    return 1;
  }
  std::printf("ready\n");
  // Output to a pipe is buffered, so without the flush a waiting test would not see the line.
  // Calls that arrive before the loop starts wait in the main context.
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
