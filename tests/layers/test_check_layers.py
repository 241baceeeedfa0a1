#!/usr/bin/env python3
"""The layer check on a small made-up tree: each crossing is reported, and the
includes that point down pass."""
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def write(root, rel, text=""):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for rel in ["src/platform/network/HttpClient.h", "src/core/FrameLoop.h", "src/protocol/JsonRead.h",
                    "src/protocol/client/ConnectionCheck.h", "src/catalogue/DataManager.h",
                    "src/catalogue/model/Meditation.h", "src/account/AuthenticationManager.h",
                    "src/account/model/UserProfile.h", "src/media/BufferedAudio.h", "src/audio/AudioClip.h", "src/ui/Fade.h",
                    "src/screens/HomeScreen.h", "src/session/Session.h", "app/common/AppServices.h",
                    "server/Storage.h"]:
            write(self.root, rel)

    def tearDown(self):
        self.dir.cleanup()

    def problems(self):
        return check_layers.check_includes(self.root)

    def test_downward_includes_pass(self):
        write(self.root, "src/catalogue/DataManager.cpp",
              '#include "DataManager.h"\n#include "catalogue/model/Meditation.h"\n#include "protocol/JsonRead.h"\n'
              '#include "protocol/client/ConnectionCheck.h"\n#include "core/FrameLoop.h"\n#include <QString>\n')
        write(self.root, "src/protocol/client/ConnectionCheck.cpp",
              '#include "ConnectionCheck.h"\n#include "protocol/JsonRead.h"\n#include "platform/network/HttpClient.h"\n')
        write(self.root, "src/screens/HomeScreen.cpp",
              '#include "catalogue/DataManager.h"\n#include "media/BufferedAudio.h"\n#include "ui/Fade.h"\n')
        write(self.root, "src/media/BufferedAudio.cpp", '#include "audio/AudioClip.h"\n#include "core/FrameLoop.h"\n')
        write(self.root, "src/audio/AudioClip.cpp", '#include "AudioClip.h"\n#include "platform/network/HttpClient.h"\n')
        write(self.root, "cli/main.cpp", '#include "common/AppServices.h"\n#include "session/Session.h"\n')
        write(self.root, "server/Storage.cpp",
              '#include "Storage.h"\n#include "catalogue/model/Meditation.h"\n#include "account/model/UserProfile.h"\n')
        self.assertEqual(self.problems(), [])

    def test_crossings_fail(self):
        cases = {
            "src/catalogue/Sync.cpp": '#include "account/model/UserProfile.h"\n',       # sibling
            "src/account/Sign.cpp": '#include "catalogue/DataManager.h"\n',              # sibling
            "src/media/Kept.cpp": '#include <catalogue/model/Meditation.h>\n',           # sibling, angle form
            "src/core/Loop.cpp": '#include "catalogue/DataManager.h"\n',                 # upward
            "src/ui/Tween.cpp": '#include "screens/HomeScreen.h"\n',                     # upward
            "src/ui/Scale.cpp": '#include "protocol/JsonRead.h"\n',                      # upward
            "src/platform/Sink.cpp": '#include "audio/AudioClip.h"\n',                   # upward
            "src/audio/Mixer.cpp": '#include "core/FrameLoop.h"\n',                      # upward
            "src/protocol/Paths.cpp": '#include "protocol/client/ConnectionCheck.h"\n',  # record uses client
            "src/catalogue/model/Rec.cpp": '#include "core/FrameLoop.h"\n',              # record uses core
            "src/screens/Other.cpp": '#include "session/Session.h"\n',                   # sibling back ends
            "src/session/Session.cpp": '#include "../../app/common/AppServices.h"\n',    # upward, relative
            "server/Routes.cpp": '#include "catalogue/DataManager.h"\n',                 # server uses a manager
            "app/common/Use.cpp": '#include "../../server/Storage.h"\n',                 # nothing uses the server
        }
        for rel, text in cases.items():
            write(self.root, rel, text)
        reported = {entry.split(":")[0] for entry in self.problems()}
        self.assertEqual(reported, set(cases))

    def test_links(self):
        def at(rel):
            return os.path.join(self.root, rel)
        targets = {
            "dz_protocol": (at("src/protocol"), ["Qt6::Core"]),
            "dz_catalogue_model": (at("src/catalogue/model"), ["dz_protocol"]),
            "dz_catalogue": (at("src/catalogue"), ["dz_catalogue_model"]),
            "dz_account": (at("src/account"), ["$<LINK_ONLY:dz_catalogue>"]),
            "dz_account_model": (at("src/account/model"), ["dz_catalogue_model", "dz_account"]),
            "dz_server": (at("server"), ["dz_catalogue_model", "dz_account_model"]),
        }
        problems = check_layers.check_links(self.root, targets)
        self.assertEqual(sorted(p.split(":")[0] for p in problems), [
            "target dz_account links dz_catalogue",
            "target dz_account_model links dz_account",
            "target dz_account_model links dz_catalogue_model",
            "target dz_server reaches dz_account (account) through its links",
            "target dz_server reaches dz_catalogue (catalogue) through its links",
        ])

if __name__ == "__main__":
    unittest.main()
