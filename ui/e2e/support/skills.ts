// A user skills folder of the test's own (OSTREL_USER_SKILLS_ROOT), one
// folder with a SKILL.md per skill, for the Skills drawer to list.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export interface SkillsFolder {
  env: Record<string, string>;
  root: string;
  stop(): Promise<void>;
}

export function userSkillsFolder(skills: Record<string, string>): SkillsFolder {
  const root = mkdtempSync(path.join(tmpdir(), "ostrel-e2e-skills-"));
  for (const [name, description] of Object.entries(skills)) {
    mkdirSync(path.join(root, name));
    writeFileSync(path.join(root, name, "SKILL.md"), `---\nname: ${name}\ndescription: ${description}\n---\n\n# ${name}\n\n${description}\n`);
  }
  return {
    env: { OSTREL_USER_SKILLS_ROOT: root },
    root,
    stop: async () => rmSync(root, { recursive: true, force: true }),
  };
}
