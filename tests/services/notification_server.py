#!/usr/bin/python3
"""A notification server for tests: owns org.freedesktop.Notifications on the
session bus and appends every Notify call as one JSON line to a file.

usage: notification_server.py RECORD_FILE [answer|silent]
  answer  replies to every call, except summaries starting with "hang"
  silent  never replies
Creates RECORD_FILE.ready once the name is owned.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, record, mode):
        super().__init__(bus, PATH)
        self.record = record
        self.mode = mode
        self.next_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               timeout, reply, error):
        entry = {
            "app_name": str(app_name), "replaces_id": int(replaces_id),
            "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
            "actions": [str(a) for a in actions],
            "hints": {str(k): str(v) for k, v in hints.items()}, "timeout": int(timeout),
        }
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")
        if self.mode == "silent" or str(summary).startswith("hang"):
            return  # never answered
        self.next_id += 1
        reply(dbus.UInt32(self.next_id))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "sound"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["pivlo-test-server", "pivlo", "1", "1.2"]

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, _id):
        pass


def main():
    record = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else "answer"
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    server = Server(bus, record, mode)
    open(record + ".ready", "w").close()
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
