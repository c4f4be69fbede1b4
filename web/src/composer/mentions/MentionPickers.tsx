import { For, Match, Show, Switch } from "solid-js";
import { mentionText } from "./mentionTexts";
import { AppIcon } from "../../market/AppIcon";
import type { MentionInputHandle } from "./MentionInput";
import "./mentions.css";
import type { AppPickerStore } from "./appPickerStore";
import type { MentionPickerStore, PeopleRow } from "./mentionPickerStore";
import { type PickerChoice, type Trigger, choiceText, findTrigger } from "./triggers";

// The "@" and "#" pickers over the composer's input. The owner passes the input's caret changes to
// `refresh`, gives `keyDown` the first look at every key (before its own slash menu and Enter to
// send) and calls `close` when the input loses focus; choosing writes into the input.

export const NO_MATCHING_APPS = "没有匹配应用";
export const NOT_INSTALLED = "未安装";

export interface MentionPickers {
  people: MentionPickerStore;
  apps: AppPickerStore;
  /** The raw text or caret changed: looks for a trigger under the caret again. */
  refresh(): void;
  /** Keys for an open picker; true when it took the key (its default is already prevented). */
  keyDown(event: KeyboardEvent): boolean;
  close(): void;
  choosePeople(index?: number): void;
  chooseApp(index?: number): void;
  isOpen(): boolean;
}

export function createMentionPickers(deps: {
  input: () => MentionInputHandle | undefined;
  people: MentionPickerStore;
  apps: AppPickerStore;
}): MentionPickers {
  const { people, apps } = deps;

  function refresh(): void {
    const input = deps.input();
    if (!input) return;
    const selection = input.selection();
    const trigger = selection.start === selection.end ? findTrigger(input.raw(), selection.end) : undefined;
    people.update(trigger);
    apps.update(trigger);
  }

  function write(trigger: Trigger | undefined, choice: PickerChoice | undefined): void {
    const input = deps.input();
    const text = choice && choiceText(choice);
    if (!input || !trigger || text === undefined) return;
    input.replace(trigger.start, input.caret(), text);
    input.focus();
    // "me" leaves "@me." behind: the picker goes on with the user's devices.
    refresh();
  }

  const choosePeople = (index?: number) => {
    const trigger = people.trigger();
    write(trigger, people.choose(index));
  };
  const chooseApp = (index?: number) => {
    const trigger = apps.trigger();
    write(trigger, apps.choose(index));
  };

  function keyDown(event: KeyboardEvent): boolean {
    if (event.isComposing || event.defaultPrevented) return false;
    const store = people.open() ? people : apps.open() ? apps : undefined;
    if (!store) return false;
    const plain = !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey;
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp":
        store.move(event.key === "ArrowDown" ? 1 : -1);
        break;
      case "Enter":
      case "Tab":
        if (!plain || store.status() !== "ready") return false;
        if (store === people) choosePeople();
        else chooseApp();
        break;
      case "Escape":
        store.close();
        break;
      default:
        return false;
    }
    event.preventDefault();
    return true;
  }

  return {
    people,
    apps,
    refresh,
    keyDown,
    close: () => {
      people.close();
      apps.close();
    },
    choosePeople,
    chooseApp,
    isOpen: () => people.open() || apps.open(),
  };
}

function peopleRowText(row: PeopleRow): { title: string; detail?: string } {
  switch (row.kind) {
    case "me":
      return { title: "me", detail: mentionText("mention.meHint") };
    case "friend":
      return { title: row.label, detail: row.friend.vaskId ?? row.friend.userId };
    case "device":
      return { title: row.name, detail: row.label };
    case "file":
      return { title: row.path };
  }
}

/** Rows keep the input's focus: a press on them must not blur it (which would close the picker). */
const keepFocus = (event: MouseEvent) => event.preventDefault();

export function MentionPickerView(props: { pickers: MentionPickers }) {
  const people = () => props.pickers.people;
  const apps = () => props.pickers.apps;
  const firstFile = () =>
    people()
      .rows()
      .findIndex((row) => row.kind === "file");

  return (
    <>
      <Show when={people().open()}>
        <div class="vask-mention-picker" role="listbox" aria-label={mentionText("mention.pickerLabel")}>
          <Switch>
            <Match when={people().status() === "ready"}>
              <For each={people().rows()}>
                {(row, index) => (
                  <>
                    <Show when={index() === firstFile()}>
                      <div class="vask-mention-picker__heading">{mentionText("mention.workspaces")}</div>
                    </Show>
                    <div
                      class="vask-mention-picker__row"
                      classList={{ "is-active": people().active() === index() }}
                      role="option"
                      aria-selected={people().active() === index()}
                      data-kind={row.kind}
                      onMouseDown={keepFocus}
                      onMouseEnter={() => people().setActive(index())}
                      onClick={() => props.pickers.choosePeople(index())}
                    >
                      <span class="vask-mention-picker__title">{peopleRowText(row).title}</span>
                      <Show when={peopleRowText(row).detail}>
                        <span class="vask-mention-picker__detail">{peopleRowText(row).detail}</span>
                      </Show>
                    </div>
                  </>
                )}
              </For>
              <Show when={people().friendsUnavailable()}>
                <div class="vask-mention-picker__note">{mentionText("mention.unavailable")}</div>
              </Show>
            </Match>
            <Match when={people().status() === "loading"}>
              <div class="vask-mention-picker__note">{mentionText("mention.loading")}</div>
            </Match>
            <Match when={people().status() === "unavailable"}>
              <div class="vask-mention-picker__note">{mentionText("mention.unavailable")}</div>
            </Match>
            <Match when={people().status() === "noDevices"}>
              <div class="vask-mention-picker__note">{mentionText("mention.noDevices")}</div>
            </Match>
            <Match when={people().status() === "empty"}>
              <div class="vask-mention-picker__note">{mentionText("mention.empty")}</div>
            </Match>
          </Switch>
        </div>
      </Show>
      <Show when={apps().open()}>
        <div
          class="vask-mention-picker vask-app-picker"
          role="listbox"
          aria-label={mentionText("mention.appPickerLabel")}
        >
          <Switch>
            <Match when={apps().status() === "ready"}>
              <For each={apps().rows()}>
                {(row, index) => (
                  <div
                    class="vask-mention-picker__row"
                    classList={{ "is-active": apps().active() === index() }}
                    role="option"
                    aria-selected={apps().active() === index()}
                    onMouseDown={keepFocus}
                    onMouseEnter={() => apps().setActive(index())}
                    onClick={() => props.pickers.chooseApp(index())}
                  >
                    <AppIcon plugin={row.plugin} iconUrl={row.iconUrl} installed={row.installed} />
                    <span class="vask-mention-picker__title">{row.name}</span>
                    <Show when={!row.installed}>
                      <span class="vask-mention-picker__detail">{NOT_INSTALLED}</span>
                    </Show>
                  </div>
                )}
              </For>
            </Match>
            <Match when={apps().status() === "loading"}>
              <div class="vask-mention-picker__note">{mentionText("mention.loading")}</div>
            </Match>
            <Match when={apps().status() === "empty"}>
              <div class="vask-mention-picker__note">{apps().error() ?? NO_MATCHING_APPS}</div>
            </Match>
          </Switch>
        </div>
      </Show>
    </>
  );
}
