# The layer map: for each area under src/, the other areas its files may
# include. Dependencies point one way, from main down to infra; the desktop
# shell is a side branch that only main includes. A new area gets its row here
# before its first file lands (check_include_directions.cmake refuses areas
# missing from the map, and a map in which an area reaches itself through
# the others).
set(OSTREL_LAYER_infra "")
set(OSTREL_LAYER_telemetry infra)
set(OSTREL_LAYER_runtime infra)
set(OSTREL_LAYER_app infra)
# documents reads the session state (its downloads folder); runtime needs only infra.
set(OSTREL_LAYER_documents infra runtime app)
set(OSTREL_LAYER_llm infra telemetry runtime app)
set(OSTREL_LAYER_mcp infra telemetry runtime app llm)
set(OSTREL_LAYER_capability infra runtime app llm mcp)
set(OSTREL_LAYER_tools infra telemetry runtime app llm mcp capability documents)
# The hub skill store (src/hub_store/) sits below both the registry and the
# hub: discovery lists the installed hub skills, the hub installs them. The
# registry never reaches the hub; the hub builds on the registry.
set(OSTREL_LAYER_hub_store infra runtime)
# skills reads the two records the progress pack copies from the registry snapshot.
set(OSTREL_LAYER_skills infra telemetry runtime app llm context_packs hub_store)
set(OSTREL_LAYER_hub infra telemetry runtime app llm skills hub_store)
# The step context packs sit above the tools and below the chat turn; turn
# analysis shares the area, since the signals and the index read each other.
set(OSTREL_LAYER_context_packs infra telemetry runtime app llm mcp tools documents)
set(OSTREL_LAYER_memory infra telemetry runtime app llm context_packs)
set(OSTREL_LAYER_evidence infra telemetry runtime app llm mcp tools documents context_packs)
# chat reads the hub catalogue and store for the control-plane snapshot.
set(OSTREL_LAYER_chat infra telemetry runtime app llm mcp tools documents skills hub hub_store capability context_packs memory evidence)
# The chat export: the session store, logging and telemetry, nothing of the turn.
set(OSTREL_LAYER_export infra telemetry runtime app)
set(OSTREL_LAYER_shell infra runtime)
set(OSTREL_LAYER_shell/gtk infra runtime shell)
# main never includes shell/gtk: the window layer is a module loaded at run time.
set(OSTREL_LAYER_main infra telemetry runtime app documents llm mcp tools skills hub hub_store capability context_packs memory evidence chat export shell)
