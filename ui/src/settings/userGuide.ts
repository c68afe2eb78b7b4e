// The user guide: a Markdown file on the region's download host, shown in a
// preview window. The China-region host serves "stage" and "cn", the
// international one "us" and "eu"; they are the `download_domain` of the
// core's regions "cn" and "us" (read from their configuration records).
import type { Invoke } from "../bridge/bridge";
import type { UiLanguage } from "../frame/language";
import type { RemotePreviewRequest } from "../preview/previewCommands";
import type { AuthEnv } from "./region";

export interface GuideHosts {
  china: string;
  international: string;
}

export const NO_GUIDE_HOSTS: GuideHosts = { china: "", international: "" };

export function guideHostOf(env: AuthEnv, hosts: GuideHosts): string {
  return env === "stage" || env === "cn" ? hosts.china : hosts.international;
}

/** The preview request of the guide, or null while the region's download host is not configured. */
export function userGuideRequest(env: AuthEnv, language: UiLanguage, hosts: GuideHosts): RemotePreviewRequest | null {
  const host = guideHostOf(env, hosts);
  if (!host) return null;
  const chinese = language === "zh";
  return {
    url: `https://${host}${chinese ? "/readme/guides/ostrel_desktop_user_guide.md" : "/readme/guides/ostrel_desktop_user_guide_en.md"}`,
    fileName: chinese ? "Ostrel Desktop 用户手册.md" : "Ostrel Desktop User Guide.md",
    format: "md",
    uiLanguage: language,
    hideSourceAction: true,
  };
}

/** The host (with its port) of a configured address; empty when there is none. */
function hostOfAddress(address: unknown): string {
  if (typeof address !== "string" || !address) return "";
  try {
    return new URL(address).host;
  } catch {
    return "";
  }
}

/** The two download hosts as the core's region records have them (the remote configuration lies under each). */
export async function loadGuideHosts(call: Invoke): Promise<GuideHosts> {
  const hostOf = async (env: AuthEnv) => {
    const record = await call<{ remote_config_url?: unknown }>("get_env_config", { env });
    return hostOfAddress(record?.remote_config_url);
  };
  const [china, international] = await Promise.all([hostOf("cn"), hostOf("us")]);
  return { china, international };
}
