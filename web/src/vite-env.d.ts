/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly TARNWICK_URL_MODRINTH_API?: string;
  readonly TARNWICK_URL_MODRINTH_SITE?: string;
  readonly TARNWICK_URL_MODRINTH_CDN?: string;
  readonly TARNWICK_URL_PANEL?: string;
  readonly TARNWICK_URL_AVATAR?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
