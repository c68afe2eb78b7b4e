// A store that refuses writes the way a full disk does, as the C++ tests'
// SmallFileSystem: a tmpfs of a few MiB mounted over a folder of the core's
// home, filled by the test and given room again. A read-only folder refuses
// nobody when the tests run as root, as they do in CI: a mount does. Where no
// mount can be made (not root), `smallFileSystemUnavailable` says why, for the
// file to skip with.
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const fillerName = ".disk-filler";

export interface SmallFileSystem {
  path: string;
  /** Takes every free block with a filler file: a write of one more byte fails. */
  fill(): void;
  /** Removes the filler. */
  makeRoom(): void;
  /** Unmounts (lazily, so a program still in it does not keep it). */
  stop(): Promise<void>;
}

function mountAt(at: string, bytes: number): void {
  mkdirSync(at, { recursive: true });
  execFileSync("mount", ["-t", "tmpfs", "-o", `size=${bytes},mode=0700,nosuid,nodev`, "ostrel-test", at], { stdio: "pipe" });
}

/** Why no small file system can be mounted here, or null when one can. */
export function smallFileSystemUnavailable(): string | null {
  if (process.getuid?.() !== 0) return "mounting a small file system needs root";
  const probe = mkdtempSync(path.join(tmpdir(), "ostrel-mount-probe-"));
  try {
    mountAt(probe, 1 << 16);
    execFileSync("umount", [probe], { stdio: "pipe" });
    return null;
  } catch (error) {
    return `cannot mount a tmpfs: ${String((error as { stderr?: Buffer }).stderr ?? error).trim()}`;
  } finally {
    rmSync(probe, { recursive: true, force: true });
  }
}

export function mountSmallFileSystem(at: string, bytes = 8 << 20): SmallFileSystem {
  mountAt(at, bytes);
  const filler = path.join(at, fillerName);
  return {
    path: at,
    fill() {
      const fd = openSync(filler, "a", 0o600);
      try {
        const block = Buffer.alloc(64 * 1024, "x");
        // Large pieces first, then single bytes, until not one more fits.
        for (let piece = block.length; piece > 0; piece = Math.floor(piece / 2)) {
          for (;;) {
            try {
              if (writeSync(fd, block, 0, piece) < piece) break;
            } catch {
              break;
            }
          }
        }
      } finally {
        closeSync(fd);
      }
    },
    makeRoom() {
      rmSync(filler, { force: true });
    },
    async stop() {
      execFileSync("umount", ["-l", at], { stdio: "pipe" });
    },
  };
}
