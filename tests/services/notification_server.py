#!/usr/bin/python3
"""A notification server for tests: owns org.freedesktop.Notifications on the
session bus and appends every Notify call as one JSON line to a file (with the
sender's unique bus name and the id it answered).

usage: notification_server.py RECORD_FILE [answer|silent] [markup]
  answer  replies to every call, except summaries starting with "hang"
  silent  never replies
  markup  advertises the "body-markup" capability
Creates RECORD_FILE.ready once the name is owned; appends one line to
RECORD_FILE.capabilities per GetCapabilities call.

Tests act as the user through the interface io.pivlo.test.Control on the same
object: Click(u id, s token) sends ActivationToken (when the token is not
empty), ActionInvoked "default" and NotificationClosed (reason 2, dismissed),
as servers do for a click; Close(u id, u reason) sends NotificationClosed.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "io.pivlo.test.Control"


class Server(dbus.service.Object):
    def __init__(self, bus, record, mode, markup):
        super().__init__(bus, PATH)
        self.record = record
        self.mode = mode
        self.markup = markup
        self.next_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"), sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               timeout, reply, error, sender=None):
        answered = not (self.mode == "silent" or str(summary).startswith("hang"))
        if answered:
            self.next_id += 1
        entry = {
            "app_name": str(app_name), "replaces_id": int(replaces_id),
            "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
            "actions": [str(a) for a in actions],
            "hints": {str(k): str(v) for k, v in hints.items()}, "timeout": int(timeout),
            "sender": str(sender), "id": self.next_id if answered else 0,
        }
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")
        if answered:
            reply(dbus.UInt32(self.next_id))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        with open(self.record + ".capabilities", "a", encoding="utf-8") as out:
            out.write("GetCapabilities\n")
        return ["body", "sound", "actions"] + (["body-markup"] if self.markup else [])

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, _id, _action):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, _id, _reason):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActivationToken(self, _id, _token):
        pass

    @dbus.service.method(CONTROL, in_signature="us", out_signature="")
    def Click(self, notification_id, token):
        if token:
            self.ActivationToken(notification_id, token)
        self.ActionInvoked(notification_id, "default")
        self.NotificationClosed(notification_id, dbus.UInt32(2))

    @dbus.service.method(CONTROL, in_signature="uu", out_signature="")
    def Close(self, notification_id, reason):
        self.NotificationClosed(notification_id, reason)

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["pivlo-test-server", "pivlo", "1", "1.2"]

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, _id):
        pass


def main():
    record = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else "answer"
    markup = "markup" in sys.argv[3:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    server = Server(bus, record, mode, markup)
    open(record + ".ready", "w").close()
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
