export type Browser = 'chrome' | 'chromium' | 'edge' | 'brave' | 'firefox';

export interface HostOptions {
  /** The host's name: lowercase letters, digits and "_", in parts joined by single dots. */
  name: string;
  /** Chromium-family extensions: "chrome-extension://ID/" or the bare 32-letter ID. */
  allowedOrigins?: string[];
  /** Firefox extension ids: "{GUID}", or an email-like id such as "downloads@example.com". */
  allowedExtensions?: string[];
  /** Default: every browser whose family has ids given (uninstall: every browser). */
  browsers?: Browser[];
  /** 'user' (default): this user; 'system': every user (needs administrator rights). */
  scope?: 'user' | 'system';
  /** Linux: the folder a Chromium was started with as --user-data-dir. */
  userDataDir?: string;
  description?: string;
  /** Replace another program's manifest or registry value of that name (default: refuse). */
  replace?: boolean;
}

export interface InstallReport {
  /** The program the manifests name, which the browsers start. */
  agent: string;
  /**
   * The package's agent that `agent` is a copy of, when the package sits in a
   * version-specific store folder (pnpm, npx, Yarn unplugged, Bun, Deno) and install copied
   * it to the app's data folder; null when the manifests name the package's agent itself.
   */
  copiedFrom: string | null;
  manifests: string[];
  registryKeys: string[];
}

export interface UninstallReport {
  /** Manifests, registry keys, and the agent's copy once no manifest names it. */
  removed: string[];
  kept: string[];
}

export function install(options: HostOptions): InstallReport;
export function uninstall(options: Pick<HostOptions, 'name' | 'browsers' | 'scope' | 'userDataDir'>): UninstallReport;
export function agentPath(): string;
