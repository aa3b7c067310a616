#!/usr/bin/env python3
"""Sorts the widgets and the models into feature folders, and the tests into the folders of
what they test.

Usage:
  feature_folders.py [REPO]
  feature_folders.py --self-test

src/: each unit named in FOLDERS moves (its .h and .cpp, with `git mv`) from the flat layer
folder into the feature folder, and every include of it in src/, tests/ and bench/ is rewritten
whatever its spelling; window_shell's mover does that part (tools/move_window_shell.py).

tests/: a test of a unit (`x_test.cpp` for the unit `x`) goes to the folder of that unit under
tests/ (tests/widgets/peers/peer_card_test.cpp for src/widgets/peers/peer_card.h); a test of
several units goes where TESTS says; the fixtures shared by the tests of several folders go to
tests/support/. Includes of a moved test file (quoted, relative to the including file or to
tests/) and the paths named in tests/CMakeLists.txt are rewritten.

Run it again at any time (after merging other branches, for example): what is moved already is
left alone and only includes that still name an old place are rewritten. A unit or a test that is
not where the tables say (renamed meanwhile) is reported and left where it is.
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import move_window_shell as mover  # noqa: E402
import mover_support as support  # noqa: E402

# Feature folder -> units of the layer folder it is in. A few units are named twice, by the name
# they had and the one they have since the session hub was named for what it is: a run reports
# the name it does not find.
FOLDERS = {
    # Small controls any view is made of.
    "widgets/controls": [
        "action_icon", "animated_rotation_widget", "button", "chooser_radio_row", "circular_progress_indicator",
        "combo_box", "common_controls", "connection_page_title", "control_text", "draggable_divider", "flow_layout",
        "future_builder", "hover_action", "id_field_formatting", "id_validation_rules", "menu_button", "menu_entry",
        "password_widget", "plain_tooltip", "popup_menu", "refresh_widget", "refresh_wrapper", "setting_widgets",
        "sheet_background_frame", "tabbar_widget", "wheel_focus_guard", "wrapped_text_label",
    ],
    # Dialogs and boxes that are not a feature's own.
    "widgets/dialogs": [
        "audit_dialog", "custom_alert_dialog", "custom_password", "delete_confirm_dialog", "dialog_button",
        "dialog_parts", "dialog_text_field", "loading_dialog", "msg_box", "msgbox_content", "overlay_dialog_entry",
        "rename_dialog", "server_settings_dialog", "set_password_dialog", "toast_entry",
    ],
    # Signing in to the account server.
    "widgets/account": ["identity_dialogs", "login", "two_factor_dialogs", "verification_code_field"],
    # Peer lists, address books and device groups.
    "widgets/peers": [
        "account_tab_stack", "add_peers_to_ab_dialog", "address_book", "address_book_dialogs", "address_book_tag",
        "all_peers_loader", "autocomplete_peer_list", "autocomplete_peer_tile", "book_selector", "edit_ab_tag_dialog",
        "list_search_action_listener", "my_group", "peer_card", "peer_card_delegate", "peer_card_list_view",
        "peer_card_menu", "peer_dialog_title", "peer_icons", "peer_search_bar", "peer_sort_dropdown", "peer_tab_page",
        "peer_tab_strip", "peer_view_dropdown", "peers_list_model", "peers_view", "set_shared_ab_password_dialog",
        "tag_color_picker", "tag_painter",
    ],
    # A remote session's view, toolbar and dialogs.
    "widgets/session": [
        "blockable_overlay", "connect", "open_session", "custom_image_quality_dialog", "kb_layout_type_chooser", "os_account_dialog",
        "os_password_dialog", "overlay", "platform_image_view", "rdp_settings_dialog", "reconnect_count_down_button",
        "remote_input", "remote_tab_label", "remote_toolbar", "remote_toolbar_drag", "remote_toolbar_menus",
        "remote_toolbar_parts", "remote_toolbar_row", "remote_toolbar_screen", "remote_toolbar_state",
        "restart_remote_device_dialog", "session_dialog_router", "session_login_dialogs", "session_state_dialogs",
        "switch_sides_dialog", "toolbar_shadow", "audio_input",
    ],
    "widgets/chat": ["chat_bubble_delegate", "chat_message_view", "chat_page", "draggable_chat_window"],
    # The connection manager's cards.
    "widgets/cm": ["cm_click_guard", "cm_control_panel", "cm_header", "cm_icons", "connection_card", "privilege_board"],
    # Windows' captions, edges and the application's look.
    "widgets/window": [
        "application_look", "custom_app_bar", "language_follow", "window_action_panel", "window_resize_edges",
        "window_shown_poll",
    ],
    "widgets/plugin": ["plugin_items"],
    # The account server's records: user, address books, device groups.
    "models/account": [
        "ab", "ab_cache", "ab_model", "account_hooks", "account_models", "account_startup", "base_ab", "group_cache",
        "group_model", "kvos", "web_api_records", "legacy_ab", "peer_account_hooks", "user_model", "web_api_decode",
    ],
    # Stored, recent, favourite and found peers.
    "models/peers": [
        "cached_peer_data", "favorites_lock", "favorites_store", "peer", "peer_info", "peer_list_reader", "peer_lists",
        "peer_model", "peer_online_poller", "peer_search", "peer_tab_model", "recent_peers_read",
    ],
    # One session: its state and events, picture, cursor, input, menus and chat.
    "models/session": [
        "build_cursor_of_cache", "canvas_model", "chat_message_list_model", "chat_model", "cursor_model",
        "desktop_render_texture", "ffi", "ffi_model", "session", "session_state", "session_event_decoder", "image_model", "input_model", "key_mapping", "message_key",
        "quality_monitor_model", "remote_window_coords", "session_dialogs", "session_services", "toolbar_menus",
        "translated_error", "voice_call_status",
    ],
    # File transfer: directories, jobs and the controlled side's log.
    "models/files": [
        "cm_file_log", "cm_file_model", "file_controller", "file_dialogs", "file_directory", "file_fetcher",
        "file_model", "file_model_common", "job_controller", "job_state", "path_util",
    ],
    # The connection manager's records of incoming connections.
    "models/cm": ["client", "server_model"],
}

# The test folders sorted by what they test; the others (journeys, core, fuzz, ...) stay.
TEST_FOLDERS = ("app", "common", "desktop", "utils", "native", "models", "plugin")

# Tests named for no single unit -> their folder under tests/.
TESTS = {
    "core_dump_test": "app",
    "startup_libraries_test": "app",
    "small_services_test": "foundation",
    "state_model_test": "foundation",
    "theme_colours_test": "foundation",
    "translate_keys_test": "foundation",
    "window_placement_test": "foundation",
    "address_book_cards_test": "widgets/peers",
    "address_book_restart_test": "widgets/peers",
    "group_restart_test": "widgets/peers",
    "peer_choosers_test": "widgets/peers",
    "peer_dialogs_test": "widgets/peers",
    "auto_shrink_label_test": "widgets/controls",
    "custom_alert_dialog_look_test": "widgets/dialogs",
    "dialog_error_line_test": "widgets/dialogs",
    "gestures_test": "widgets/gestures",
    "seldom_used_libraries_test": "widgets",
    "session_action_dialogs_test": "widgets/session",
    "file_pane_test": "pages",
    "port_forward_look_test": "pages",
    "frame_path_test": "pages/screen",
    "ab_read_before_write_test": "models/account",
    "ab_recent_sync_test": "models/account",
    "account_caches_test": "models/account",
    "group_pull_merge_test": "models/account",
    "legacy_book_size_test": "models/account",
    "paged_list_bounds_test": "models/account",
    "data_folder_lock_test": "base",
    "waits_at_exit_test": "base",
}

# Fixtures the tests of several folders include -> tests/support/.
FIXTURES = ("account_server_fixture.h", "ab_server_fixture.h", "fake_account_hooks.h", "windows_fixture.h")

# The scripts that moved or renamed units before: their tables keep the places of their time.
MOVERS = ("feature_folders.py", "move_window_shell.py", "rename_session_hub.py")

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE_RE = re.compile(r'^(\s*#\s*include\s*)"([^"]+)"', re.MULTILINE)


def src_moves(repo, out):
    """The table for the mover, without the units that are at neither place."""
    src = os.path.join(repo, "src")
    moves = []
    for folder, units in FOLDERS.items():
        layer = folder.split("/")[0]
        for unit in units:
            old, new = f"{layer}/{unit}", f"{folder}/{unit}"
            if any(os.path.exists(os.path.join(src, p + s)) for p in (old, new) for s in mover.SUFFIXES):
                moves.append((old, new))
            else:
                print(f"not found, left alone: src/{old} (renamed?)", file=out)
    return moves


def unit_folders(repo):
    """unit name -> [folders under src/ holding a header or source of that name]."""
    found = {}
    for root, dirs, files in os.walk(os.path.join(repo, "src")):
        dirs.sort()
        for name in files:
            stem, suffix = os.path.splitext(name)
            if suffix in (".h", ".cpp"):
                folder = os.path.relpath(root, os.path.join(repo, "src")).replace(os.sep, "/")
                found.setdefault(stem, [])
                if folder not in found[stem]:
                    found[stem].append(folder)
    return found


def test_moves(repo, out):
    """[(old, new)] of the test files and fixtures to move, paths relative to tests/."""
    tests = os.path.join(repo, "tests")
    units = unit_folders(repo)
    moves, unknown = [], []
    for top in TEST_FOLDERS:
        for root, dirs, files in os.walk(os.path.join(tests, top)):
            dirs.sort()
            for name in sorted(files):
                old = os.path.relpath(os.path.join(root, name), tests).replace(os.sep, "/")
                if name in FIXTURES:
                    moves.append((old, f"support/{name}"))
                    continue
                if not name.endswith("_test.cpp"):
                    continue
                stem = name[: -len(".cpp")]
                if stem in TESTS:
                    folder = TESTS[stem]
                else:
                    places = units.get(stem[: -len("_test")], [])
                    if len(places) != 1:
                        unknown.append(f"{old} ({'no unit' if not places else 'units in ' + ', '.join(places)})")
                        continue
                    folder = places[0]
                new = f"{folder}/{name}"
                if new != old:
                    moves.append((old, new))
    for entry in unknown:
        print(f"no folder for tests/{entry}: left where it is; name it in TESTS", file=out)
    return moves


def move_tests(repo, moves, out):
    tests = os.path.join(repo, "tests")
    for old, new in moves:
        before, after = os.path.join(tests, old), os.path.join(tests, new)
        if not os.path.exists(before):
            continue
        if os.path.exists(after):
            raise SystemExit(f"tests/{old} and tests/{new} both exist: merge them by hand first")
        os.makedirs(os.path.dirname(after), exist_ok=True)
        if mover.tracked(repo, os.path.join("tests", old)):
            mover.run(["git", "mv", os.path.join("tests", old), os.path.join("tests", new)], repo)
        else:
            os.rename(before, after)
        print(f"moved tests/{old} -> tests/{new}", file=out)


def rewrite_test_includes(repo, moves, out):
    """Quoted includes in tests/ and bench/ that name a moved test file, relative to the including
    file (its old place for a moved file) or to tests/, name its new place from tests/."""
    tests = os.path.join(repo, "tests")
    renamed = dict(moves)
    moved_to = {new: old for old, new in moves}
    for tree in ("tests", "bench"):
        for root, dirs, files in os.walk(os.path.join(repo, tree)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, tests).replace(os.sep, "/")
                folder = os.path.dirname(moved_to.get(rel, rel))

                def replace(match):
                    lead, written = match.groups()
                    for candidate in (os.path.normpath(os.path.join(folder, written)).replace(os.sep, "/"), written):
                        if candidate in renamed:
                            return f'{lead}"{renamed[candidate]}"'
                    # A fixture moved by an earlier run, named from its old place.
                    base = os.path.basename(written)
                    if base in FIXTURES and written != f"support/{base}" \
                            and not os.path.exists(os.path.join(os.path.dirname(path), written)):
                        return f'{lead}"support/{base}"'
                    # A moved file's include of an old neighbour that stays.
                    if rel in moved_to and not written.startswith("support/"):
                        candidate = os.path.normpath(os.path.join(folder, written)).replace(os.sep, "/")
                        if not candidate.startswith("..") and os.path.exists(os.path.join(tests, candidate)) \
                                and not os.path.exists(os.path.join(os.path.dirname(path), written)):
                            return f'{lead}"{candidate}"'
                    return match.group(0)

                with open(path, encoding="utf-8") as handle:
                    text = handle.read()
                rewritten = INCLUDE_RE.sub(replace, text)
                if rewritten != text:
                    with open(path, "w", encoding="utf-8") as handle:
                        handle.write(rewritten)
                    print(f"includes rewritten in {os.path.relpath(path, repo)}", file=out)


def rewrite_test_cmake(repo, moves, out):
    path = os.path.join(repo, "tests", "CMakeLists.txt")
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    rewritten = text
    for old, new in moves:
        rewritten = re.sub(rf"(?<![\w/]){re.escape(old)}(?![\w])", new, rewritten)
    if rewritten != text:
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(rewritten)
        print("paths rewritten in tests/CMakeLists.txt", file=out)


def rewrite_texts(repo, units, out):
    """Paths of moved units named in README.md, docs/ and the checks' probes in tools/ (the movers
    excepted: their tables and self-tests name the places of their own time) name the new place."""
    paths = [os.path.join(repo, "README.md")]
    for folder, suffix in (("docs", ".md"), ("tools", ".py")):
        where = os.path.join(repo, folder)
        if os.path.isdir(where):
            paths += [os.path.join(where, n) for n in sorted(os.listdir(where))
                      if n.endswith(suffix) and n not in MOVERS]
    for path in paths:
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        rewritten = text
        for old, new in units:
            # Not a path that goes on: `models/session` of `models/session/input_model.h` (a unit
            # may bear its folder's name) is no unit's old place.
            rewritten = re.sub(rf"(?<![\w/]){re.escape(old)}(?![\w/])", new, rewritten)
        if rewritten != text:
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(rewritten)
            print(f"paths rewritten in {os.path.relpath(path, repo)}", file=out)


def sort(repo, out=sys.stdout):
    saved = mover.MOVES
    units = src_moves(repo, out)
    mover.MOVES = units
    try:
        pairs = mover.move_files(repo, out)
        mover.rewrite_includes(repo, pairs, out)
        mover.rewrite_cmake(repo, pairs, out)
    finally:
        mover.MOVES = saved
    rewrite_texts(repo, units, out)
    # Units that came after the table was written stay where they are: say so.
    for layer in sorted({folder.split("/")[0] for folder in FOLDERS}):
        where = os.path.join(repo, "src", layer)
        stems = sorted({os.path.splitext(n)[0] for n in os.listdir(where) if n.endswith((".h", ".cpp"))})
        for stem in stems:
            print(f"not in a feature folder: src/{layer}/{stem} (name it in the table)", file=out)
    moves = test_moves(repo, out)
    move_tests(repo, moves, out)
    rewrite_test_includes(repo, moves, out)
    rewrite_test_cmake(repo, moves, out)
    # Folders left empty.
    for top in TEST_FOLDERS:
        for root, dirs, files in os.walk(os.path.join(repo, "tests", top), topdown=False):
            if not os.listdir(root):
                os.rmdir(root)
    return 0


def self_test():
    import io

    checks = support.SelfTest()
    tree, read, expect = checks.tree, checks.read, checks.expect

    global FOLDERS, TESTS
    saved = FOLDERS, TESTS
    FOLDERS = {"widgets/peers": ["peer_card", "gone"], "models/account": ["ab", "account"]}
    TESTS = {"book_cards_test": "widgets/peers"}
    try:
        with tempfile.TemporaryDirectory() as root:
            tree(root, {
                "src/widgets/peer_card.h": '#pragma once\n#include "button.h"\n#include "models/ab.h"\n',
                "src/widgets/peer_card.cpp": '#include "peer_card.h"\n',
                "src/widgets/button.h": "#pragma once\n",
                "src/widgets/button.cpp": '#include "button.h"\n#include "peer_card.h"\n',
                "src/models/ab.h": "#pragma once\n",
                "src/pages/page.cpp": '#include "widgets/peer_card.h"\n#include <models/ab.h>\n',
                "tests/common/widgets/peer_card_test.cpp": '#include "widgets/peer_card.h"\n#include "fake_account_hooks.h"\n'
                                                           '#include "../../models/account_server_fixture.h"\n',
                "tests/common/widgets/fake_account_hooks.h": "#pragma once\n",
                "tests/common/widgets/book_cards_test.cpp": '#include "fake_account_hooks.h"\n',
                "tests/common/widgets/lonely_test.cpp": "\n",
                "tests/models/ab_test.cpp": '#include "account_server_fixture.h"\n',
                "tests/models/account_server_fixture.h": "#pragma once\n",
                "tests/journeys/x_journey_test.cpp": '#include "support/journey_app.h"\n',
                "tests/CMakeLists.txt": "set(LIST models/ab_test.cpp common/widgets/book_cards_test.cpp)\n",
                "docs/architecture.md": "`widgets/peer_card.h`, `widgets/peer_cards`, (`models/ab`)\n",
                "src/models/account.h": "#pragma once\n",
            })
            mover.run(["git", "init", "-q"], root)
            mover.run(["git", "add", "."], root)
            out = io.StringIO()
            sort(root, out=out)
            log = out.getvalue()
            expect("a unit moves into its feature folder and its includes follow",
                   read(root, "src/widgets/peers/peer_card.h") == '#pragma once\n#include "widgets/button.h"\n#include "models/account/ab.h"\n'
                   and read(root, "src/widgets/button.cpp") == '#include "button.h"\n#include "widgets/peers/peer_card.h"\n'
                   and read(root, "src/pages/page.cpp") == '#include "widgets/peers/peer_card.h"\n#include <models/account/ab.h>\n', log)
            expect("paths in the docs follow, longer names do not",
                   read(root, "docs/architecture.md") == "`widgets/peers/peer_card.h`, `widgets/peer_cards`, (`models/account/ab`)\n",
                   read(root, "docs/architecture.md"))
            out = io.StringIO()
            sort(root, out=out)
            expect("paths in the docs are rewritten once, also where a unit bears its folder's name",
                   read(root, "docs/architecture.md") == "`widgets/peers/peer_card.h`, `widgets/peer_cards`, (`models/account/ab`)\n",
                   read(root, "docs/architecture.md"))
            expect("a unit at neither place is reported", "src/widgets/gone" in log, log)
            expect("a unit the table does not name is reported", "not in a feature folder: src/widgets/button" in log, log)
            expect("a unit's test goes to the unit's folder, its includes follow the fixtures",
                   read(root, "tests/widgets/peers/peer_card_test.cpp")
                   == '#include "widgets/peers/peer_card.h"\n#include "support/fake_account_hooks.h"\n#include "support/account_server_fixture.h"\n',
                   log)
            expect("a test named in the table goes where it says",
                   read(root, "tests/widgets/peers/book_cards_test.cpp") == '#include "support/fake_account_hooks.h"\n', log)
            expect("a test of a moved model follows it", read(root, "tests/models/account/ab_test.cpp") == '#include "support/account_server_fixture.h"\n', log)
            expect("a test of nothing known stays and is reported",
                   os.path.exists(os.path.join(root, "tests/common/widgets/lonely_test.cpp")) and "lonely_test" in log, log)
            expect("journeys stay", os.path.exists(os.path.join(root, "tests/journeys/x_journey_test.cpp")), log)
            expect("paths in the tests' CMake file follow",
                   read(root, "tests/CMakeLists.txt") == "set(LIST models/account/ab_test.cpp widgets/peers/book_cards_test.cpp)\n",
                   read(root, "tests/CMakeLists.txt"))

            # Again, after a merge brought a new user of an old place.
            tree(root, {"src/pages/late.cpp": '#include "widgets/peer_card.h"\n',
                        "tests/models/later_test.cpp": '#include "account_server_fixture.h"\n'})
            out = io.StringIO()
            sort(root, out=out)
            expect("a second run moves nothing already moved and rewrites the new includes",
                   "moved src" not in out.getvalue() and read(root, "src/pages/late.cpp") == '#include "widgets/peers/peer_card.h"\n'
                   and read(root, "tests/models/later_test.cpp") == '#include "support/account_server_fixture.h"\n', out.getvalue())
    finally:
        FOLDERS, TESTS = saved
    return checks.report()


def main(argv):
    return support.main(argv, __doc__, sort, self_test, takes_build=False)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
