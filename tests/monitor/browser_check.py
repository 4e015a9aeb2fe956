#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Opens the status page in a headless chromium and reports what it sees.

Prints one line per stage on stdout, which the test program waits for:
  seen-temp <temperature>   the page shows a temperature
  seen-change               the temperature changed and the stage became НАГРЕВ
  seen-question             the open question appeared, highlighted
Exits 0 when all were seen, 1 with a reason on stderr otherwise.
"""
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

URL = sys.argv[1]
WAIT = 60


def say(line):
    print(line, flush=True)


def main():
    profile = tempfile.TemporaryDirectory(prefix="alembix-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=412,915",
                 "--user-data-dir=" + profile.name):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(URL)
        text = lambda id_: driver.find_element(By.ID, id_).text.strip()
        wait = WebDriverWait(driver, WAIT, poll_frequency=0.2)

        wait.until(lambda d: text("temp") not in ("", "—") and text("stage") != "")
        first_temp = text("temp")
        if driver.find_element(By.ID, "question").is_displayed():
            raise RuntimeError("a question is shown before one was asked")
        say("seen-temp " + first_temp)

        wait.until(lambda d: text("temp") not in ("", "—", first_temp) and text("stage") == "НАГРЕВ")
        say("seen-change " + text("temp"))

        wait.until(lambda d: d.find_element(By.ID, "question").is_displayed()
                   and text("questionText") == "Включил режим ректификация?")
        box = driver.find_element(By.ID, "question")
        if "q" not in (box.get_attribute("class") or ""):
            raise RuntimeError("the question is not highlighted")
        # The graph is a picture the program drew.
        ok = driver.execute_script(
            "var i=document.getElementById('graph');return i.complete && i.naturalWidth>0;")
        if not ok:
            raise RuntimeError("the graph did not load")
        if len(driver.find_element(By.ID, "log").text.splitlines()) == 0:
            raise RuntimeError("no log lines")
        say("seen-question")

        # Answered: the highlight goes.
        wait.until(lambda d: not d.find_element(By.ID, "question").is_displayed())
        say("seen-answered")
        return 0
    except Exception as e:  # reported to the test, which fails with it
        print("browser: %s: %s" % (type(e).__name__, e), file=sys.stderr, flush=True)
        for id_ in ("conn", "question", "questionText", "stage", "temp", "running"):
            try:
                e = driver.find_element(By.ID, id_)
                print("%s displayed=%s text=%r" % (id_, e.is_displayed(), e.text), file=sys.stderr, flush=True)
            except Exception as inner:
                print("%s: %s" % (id_, inner), file=sys.stderr, flush=True)
        return 1
    finally:
        driver.quit()
        profile.cleanup()


sys.exit(main())
