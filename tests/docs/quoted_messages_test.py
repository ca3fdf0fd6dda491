#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""The messages that the documents quote are the program's own: every quote
that starts as one of the messages (its first three words) is that message,
or its beginning, cut at a word and perhaps followed by "...". The messages
are read from the sources that the programs show them from.

    quoted_messages_test.py <source folder>
"""
import os
import re
import sys
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
del sys.argv[1:2]
# The messages of the update, and the refusal at start.
MESSAGE_SOURCES = ["src/patch/PerformUpdate.cpp", "resources/WindowDesign.h"]
DOCUMENTS = ["README.md", "docs/file-layer.md", "docs/window.md", "docs/windows.md",
             "packaging/corvane-dutch-patch.1.in", "packaging/windows/ReadMe.txt.in",
             "packaging/windows/LEESMIJ.txt.in"]


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as source:
        return source.read()


def messages():
    """Each k...Message constant's text, its string literals joined."""
    found = []
    for path in MESSAGE_SOURCES:
        for literals in re.findall(r"\bk\w*Message\s*=\s*((?:\"[^\"]*\"\s*)+);", read(path)):
            found.append("".join(re.findall(r"\"([^\"]*)\"", literals)))
    return found


def plain(text):
    """The text as a reader sees it: roff's escapes undone, and every run of
    blanks and line breaks (where a quote wraps) one blank."""
    text = text.replace("\\e", "\\").replace("\\-", "-").replace("\\(aq", "'")
    return " ".join(text.split())


def quotes(text):
    return re.findall(r"\"([^\"]*)\"", text)


def wrong_quotes(document, known):
    wrong = []
    for quote in quotes(plain(document)):
        for message in known:
            message = plain(message)
            if quote.split()[:3] != message.split()[:3]:
                continue
            cut = quote[:-3] if quote.endswith("...") else quote
            # A beginning cut where a word ends (before a blank or a stop).
            if not (message.startswith(cut) and not message[len(cut):len(cut) + 1].isalnum()):
                wrong.append(quote)
    return wrong


class QuotedMessages(unittest.TestCase):
    def test_the_sources_hold_the_four_messages(self):
        known = messages()
        self.assertEqual(len(known), 4, known)
        self.assertIn("Update is complete!", known)

    def test_every_quote_of_a_message_in_the_documents_is_the_message(self):
        known = messages()
        for path in DOCUMENTS:
            with self.subTest(path):
                self.assertEqual(wrong_quotes(read(path), known), [])

    def test_a_changed_word_or_a_lost_blank_is_seen(self):
        known = ["Can not update now.  Program has already been updated or File Path is invalid."]
        cases = [
            ('"Can not update now.  Program has already been updated or File Path is invalid."', []),
            ('"Can not update now..." and "Can not update now"', []),
            ('says "Can not update\n  now.  Program has already been updated or File Path is invalid."', []),
            ('"Can not update now.  Program has been updated or File Path is invalid."',
             ["Can not update now. Program has been updated or File Path is invalid."]),
            ('"Can not update nw..."', ["Can not update nw..."]),
        ]
        for document, wrong in cases:
            with self.subTest(document):
                self.assertEqual(wrong_quotes(document, known), wrong)


if __name__ == "__main__":
    unittest.main()
