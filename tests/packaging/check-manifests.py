#!/usr/bin/env python3
"""Checks the winget and scoop manifests that packaging/manifests.cmake
writes: they parse (YAML, JSON), carry the fields each format requires in the
forms its schema allows, agree with each other, and name the packages they
were made from by name and SHA-256.

  check-manifests.py MANIFESTS_FOLDER VERSION INSTALLER ZIP
"""
import hashlib
import json
import os
import re
import sys

import yaml

problems = []


def need(ok, what):
    if not ok:
        problems.append(what)
    return ok


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


folder, version, installer, zipfile = sys.argv[1:5]
winget = os.path.join(folder, "winget")
identifier = "Vellumark.Wirescribe"

# winget (manifest schema 1.6): three files, one per ManifestType.
files = {
    "version": f"{identifier}.yaml",
    "installer": f"{identifier}.installer.yaml",
    "defaultLocale": f"{identifier}.locale.en-US.yaml",
}
required = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"],
}
manifests = {}
for kind, name in files.items():
    path = os.path.join(winget, name)
    if not need(os.path.isfile(path), f"winget: {name} is missing"):
        continue
    with open(path, encoding="utf-8") as f:
        try:
            data = yaml.safe_load(f)
        except yaml.YAMLError as error:
            need(False, f"winget: {name} is no YAML: {error}")
            continue
    if not need(isinstance(data, dict), f"winget: {name} is no mapping"):
        continue
    manifests[kind] = data
    for key in required[kind]:
        need(data.get(key) not in (None, ""), f"winget: {name} lacks {key}")
    need(data.get("ManifestType") == kind, f"winget: {name} is of type {data.get('ManifestType')!r}, not {kind}")
    need(re.fullmatch(r"1\.\d+\.\d+", str(data.get("ManifestVersion", ""))) is not None,
         f"winget: {name}: ManifestVersion {data.get('ManifestVersion')!r}")
    need(data.get("PackageIdentifier") == identifier, f"winget: {name}: PackageIdentifier {data.get('PackageIdentifier')!r}")
    need(str(data.get("PackageVersion")) == version, f"winget: {name}: PackageVersion {data.get('PackageVersion')!r}, not {version}")
    versions = {str(m.get("ManifestVersion")) for m in manifests.values()}
    need(len(versions) == 1, f"winget: the files give several manifest versions: {versions}")

if "defaultLocale" in manifests:
    locale = manifests["defaultLocale"]
    need(locale.get("PackageLocale") == manifests.get("version", {}).get("DefaultLocale"),
         "winget: the default locale file is not for DefaultLocale")
    need(len(str(locale.get("ShortDescription", ""))) <= 256, "winget: ShortDescription longer than 256")
    for tag in locale.get("Tags", []):
        need(re.fullmatch(r"[a-z0-9+#.-]{1,40}", str(tag)) is not None, f"winget: tag {tag!r}")
    for key in ("PublisherUrl", "PackageUrl"):
        if key in locale:
            need(str(locale[key]).startswith("https://"), f"winget: {key} is no https address")

if "installer" in manifests:
    data = manifests["installer"]
    entries = data.get("Installers") or []
    need(isinstance(entries, list) and len(entries) > 0, "winget: no Installers")
    for entry in entries if isinstance(entries, list) else []:
        kind = entry.get("InstallerType", data.get("InstallerType"))
        need(kind == "nullsoft", f"winget: InstallerType {kind!r}, not nullsoft (NSIS)")
        need(entry.get("Architecture") in ("x86", "x64", "arm", "arm64", "neutral"),
             f"winget: Architecture {entry.get('Architecture')!r}")
        url = str(entry.get("InstallerUrl", ""))
        need(re.fullmatch(r"https://\S+", url) is not None, f"winget: InstallerUrl {url!r}")
        need(url.endswith("/" + os.path.basename(installer)), f"winget: InstallerUrl {url!r} does not name {os.path.basename(installer)}")
        digest = str(entry.get("InstallerSha256", ""))
        need(re.fullmatch(r"[A-Fa-f0-9]{64}", digest) is not None, f"winget: InstallerSha256 {digest!r}")
        need(digest.lower() == sha256(installer), "winget: InstallerSha256 is not that of the installer")
    scope = entry.get("Scope", data.get("Scope")) if entries else None
    need(scope == "user", f"winget: Scope {scope!r}: the program writes beside itself, so it installs per user")

# scoop: one JSON file.
path = os.path.join(folder, "scoop", "wirescribe.json")
if need(os.path.isfile(path), "scoop: wirescribe.json is missing"):
    with open(path, encoding="utf-8") as f:
        try:
            scoop = json.load(f)
        except json.JSONDecodeError as error:
            scoop = None
            need(False, f"scoop: wirescribe.json is no JSON: {error}")
    if scoop is not None:
        for key in ("version", "description", "homepage", "license"):
            need(scoop.get(key) not in (None, ""), f"scoop: no {key}")
        need(scoop.get("version") == version, f"scoop: version {scoop.get('version')!r}, not {version}")
        need(str(scoop.get("homepage", "")).startswith("https://"), "scoop: homepage is no https address")
        package = scoop.get("architecture", {}).get("64bit", scoop)
        url = str(package.get("url", ""))
        need(re.fullmatch(r"https://\S+", url) is not None, f"scoop: url {url!r}")
        need(url.endswith("/" + os.path.basename(zipfile)), f"scoop: url {url!r} does not name {os.path.basename(zipfile)}")
        digest = str(package.get("hash", ""))
        need(re.fullmatch(r"(sha256:)?[A-Fa-f0-9]{64}", digest) is not None, f"scoop: hash {digest!r}")
        need(digest.split(":")[-1].lower() == sha256(zipfile), "scoop: hash is not that of the zip")
        need(package.get("extract_dir") == os.path.basename(zipfile)[: -len(".zip")],
             f"scoop: extract_dir {package.get('extract_dir')!r} is not the zip's folder")
        need(scoop.get("bin") == "wirescribe-cli.exe", f"scoop: bin {scoop.get('bin')!r}")
        shortcuts = scoop.get("shortcuts", [])
        need(any(s[:2] == ["wirescribe.exe", "Wirescribe"] for s in shortcuts), "scoop: no shortcut to wirescribe.exe")

if problems:
    for p in problems:
        print("FAILED:", p)
    sys.exit(1)
print(f"manifests: winget ({', '.join(files.values())}) and scoop (wirescribe.json) are complete for {version}")
