"""Runs the Office builder named by OFFICE_BUILDER_PATH as __main__.

The builder's folder comes first on sys.path and the task workspace is the
working folder. A traceback reaches standard error unchanged, so a missing
module shows as ModuleNotFoundError or ImportError. The exit status is 0 only
when the builder returned normally (or exited with status 0). In every case
qa/build-manifest.json records the outcome and the files in the final folder.
"""

import json
import os
import runpy
import sys
import time
import traceback


def final_files(final_dir):
    found = []
    if not final_dir or not os.path.isdir(final_dir):
        return found
    for name in sorted(os.listdir(final_dir)):
        path = os.path.join(final_dir, name)
        if os.path.isfile(path) and not os.path.islink(path):
            found.append({"name": name, "path": path, "size_bytes": os.path.getsize(path)})
    return found


def write_build_manifest(qa_dir, record):
    if not qa_dir:
        return
    try:
        os.makedirs(qa_dir, exist_ok=True)
        target = os.path.join(qa_dir, "build-manifest.json")
        temporary = target + ".tmp"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(record, out, indent=2, sort_keys=True)
        os.replace(temporary, target)
    except OSError as error:
        print(f"run_builder: could not write build-manifest.json: {error}", file=sys.stderr)


def main():
    builder = os.environ.get("OFFICE_BUILDER_PATH", "")
    workspace = os.environ.get("OFFICE_WORKSPACE_DIR", "")
    if not builder or not os.path.isfile(builder):
        print(f"run_builder: builder not found: {builder or '(OFFICE_BUILDER_PATH unset)'}", file=sys.stderr)
        return 1
    if workspace:
        os.chdir(workspace)
    sys.path.insert(0, os.path.dirname(os.path.abspath(builder)))
    sys.argv = [builder]

    started = time.monotonic()
    status, code = "succeeded", 0
    try:
        runpy.run_path(builder, run_name="__main__")
    except SystemExit as exit_request:
        value = exit_request.code
        if value is None or value == 0:
            code = 0
        elif isinstance(value, int):
            code = value
        else:
            print(value, file=sys.stderr)
            code = 1
        if code != 0:
            status = "failed"
    except BaseException:  # the builder's own fault, shown as Python shows it
        traceback.print_exc()
        status, code = "failed", 1
    sys.stdout.flush()

    write_build_manifest(
        os.environ.get("OFFICE_QA_DIR", ""),
        {
            "status": status,
            "exit_code": code,
            "builder_path": builder,
            "artifact_type": os.environ.get("OFFICE_ARTIFACT_TYPE", ""),
            "final_files": final_files(os.environ.get("OFFICE_FINAL_DIR", "")),
            "duration_seconds": round(time.monotonic() - started, 3),
        },
    )
    return code


if __name__ == "__main__":
    sys.exit(main())
