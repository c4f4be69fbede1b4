import { For, Show } from "solid-js";
import { friendText } from "../friendTexts";
import { ModelPicker } from "../../models/ModelPicker";
import type { CatalogueModel, ModelProvider } from "../../models/catalogue";
import type { ReasoningLevel } from "../../services/friends/scalars";
import { deviceTarget } from "../workspace/address";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";

const RECIPIENT = "recipient";

/**
 * Where and how the recipient device runs a task: continue one of its sessions or start one, in
 * which workspace, with which model and reasoning level. Every choice may be left to the recipient;
 * a choice the recipient no longer offers stays visible as unavailable rather than vanishing.
 */
export function ExecutionPicker(props: { store: FriendsWorkspaceStore }) {
  const store = props.store;
  const target = () => deviceTarget(store.state().selected);

  const catalog = () => (store.catalog()?.target === target() ? store.catalog()!.catalog : null);
  const selection = () => store.executionSelection();
  const providers = (): ModelProvider[] => {
    const seen = new Map<string, ModelProvider>();
    for (const model of catalog()?.models ?? []) {
      const id = model.group?.id ?? RECIPIENT;
      if (!seen.has(id))
        seen.set(id, { id, name: model.group?.name ?? friendText("friends.exec.recipientDefault"), connected: true });
    }
    return [...seen.values()];
  };
  const models = (): CatalogueModel[] =>
    (catalog()?.models ?? []).map((m) => ({
      providerId: m.group?.id ?? RECIPIENT,
      modelId: m.id,
      label: m.name,
      capabilities: {
        reasoningLevels: m.reasoningLevels as CatalogueModel["capabilities"]["reasoningLevels"],
        vision: m.vision,
      },
    }));
  const chosenModel = () => catalog()?.models.find((m) => m.id === selection().modelRef);
  const levels = (): ReasoningLevel[] => chosenModel()?.reasoningLevels ?? [];
  const offered = (list: readonly { id: string }[] | undefined, id: string | null) =>
    id === null || !!list?.some((item) => item.id === id);

  return (
    <div class="friends-execution">
      <select
        aria-label={friendText("friends.exec.newConversation")}
        value={store.targetSession()}
        onChange={(event) => store.setTargetSession(event.currentTarget.value)}
      >
        <option value="">{friendText("friends.exec.newConversation")}</option>
        <For each={store.targetSessions()}>{(s) => <option value={s.sessionId}>{s.label}</option>}</For>
        <Show
          when={store.targetSession() && !store.targetSessions().some((s) => s.sessionId === store.targetSession())}
        >
          <option value={store.targetSession()}>{friendText("friends.exec.unavailable")}</option>
        </Show>
      </select>
      <Show when={!store.targetSession()}>
        <select
          aria-label={friendText("friends.exec.recipientWorkspace")}
          value={selection().workspaceId ?? ""}
          onChange={(event) => store.setExecution({ workspaceId: event.currentTarget.value || null })}
        >
          <option value="">{friendText("friends.exec.recipientWorkspace")}</option>
          <For each={catalog()?.workspaces ?? []}>{(w) => <option value={w.id}>{w.name}</option>}</For>
          <Show when={!offered(catalog()?.workspaces, selection().workspaceId)}>
            <option value={selection().workspaceId!}>{friendText("friends.exec.unavailable")}</option>
          </Show>
        </select>
        <ModelPicker
          compact
          providers={providers()}
          models={models()}
          selected={
            chosenModel() ? { providerId: chosenModel()!.group?.id ?? RECIPIENT, modelId: chosenModel()!.id } : null
          }
          onSelect={(model) => store.setExecution({ modelRef: model.modelId })}
        />
        <Show when={selection().modelRef !== null}>
          <button type="button" class="friends-link" onClick={() => store.setExecution({ modelRef: null })}>
            {offered(catalog()?.models, selection().modelRef)
              ? friendText("friends.exec.recipientDefault")
              : friendText("friends.exec.unavailable")}
          </button>
        </Show>
        <select
          aria-label={friendText("friends.exec.modelDefault")}
          value={selection().thinkingLevel ?? ""}
          onChange={(event) =>
            store.setExecution({ thinkingLevel: (event.currentTarget.value || null) as ReasoningLevel | null })
          }
        >
          <option value="">{friendText("friends.exec.modelDefault")}</option>
          <For each={levels()}>{(level) => <option value={level}>{level}</option>}</For>
          <Show when={selection().thinkingLevel !== null && !levels().includes(selection().thinkingLevel!)}>
            <option value={selection().thinkingLevel!}>{friendText("friends.exec.unavailable")}</option>
          </Show>
        </select>
      </Show>
      <button type="button" class="friends-link" onClick={() => void store.refreshCatalog()}>
        {friendText("friends.exec.refresh")}
      </button>
    </div>
  );
}
