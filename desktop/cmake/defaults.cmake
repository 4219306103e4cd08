# Build-time settings. Every outside address and every deployment value lives here, with the
# public value as default. Override any of them with -D<NAME>=<value> when configuring.

set(QUORVEL_APP_VERSION "1.12.3" CACHE STRING "Application version")
set(QUORVEL_DEFAULT_MICROSOFT_CLIENT_ID "00000000-0000-0000-0000-000000000000"
    CACHE STRING "Default of MICROSOFT_CLIENT_ID (the launcher's Microsoft application)")
set(QUORVEL_DEFAULT_API_URL "https://api.quorvel.com"
    CACHE STRING "Default of QUORVEL_API_URL (https, no path, no trailing slash); empty for none")
set(QUORVEL_SITE_URL "https://quorvel.com" CACHE STRING "Community site")
set(QUORVEL_SKIN_RENDER_URL "https://mc-heads.net" CACHE STRING "Skin-render service")
set(QUORVEL_MANIFEST_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of the modpack (Base64)")
set(QUORVEL_UPDATE_PUBLIC_KEY "" CACHE STRING "Minisign public key of launcher updates (Base64)")

set(QUORVEL_MICROSOFT_AUTHORIZE_URL
    "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize" CACHE STRING "")
set(QUORVEL_MICROSOFT_TOKEN_URL
    "https://login.microsoftonline.com/consumers/oauth2/v2.0/token" CACHE STRING "")
set(QUORVEL_XBOX_USER_AUTH_URL "https://user.auth.xboxlive.com/user/authenticate" CACHE STRING "")
set(QUORVEL_XSTS_AUTHORIZE_URL "https://xsts.auth.xboxlive.com/xsts/authorize" CACHE STRING "")
set(QUORVEL_MINECRAFT_SERVICES_URL "https://api.minecraftservices.com" CACHE STRING "")
set(QUORVEL_VERSION_MANIFEST_URL
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json" CACHE STRING "")
set(QUORVEL_JAVA_RUNTIME_INDEX_URL
    "https://launchermeta.mojang.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json"
    CACHE STRING "")
set(QUORVEL_LIBRARIES_URL "https://libraries.minecraft.net" CACHE STRING "")
set(QUORVEL_ASSETS_URL "https://resources.download.minecraft.net" CACHE STRING "")
set(QUORVEL_FABRIC_META_URL "https://meta.fabricmc.net" CACHE STRING "")
set(QUORVEL_MODRINTH_API_URL "https://api.modrinth.com/v2" CACHE STRING "")
set(QUORVEL_MODRINTH_CDN_URL "https://cdn.modrinth.com" CACHE STRING "Modrinth's download host")
set(QUORVEL_MODRINTH_SITE_URL "https://modrinth.com" CACHE STRING "")

option(QUORVEL_TEST_BUILD "Allow run-time replacement of service addresses and a test CA" OFF)
