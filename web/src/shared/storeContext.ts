import { type JSX, createComponent, createContext, useContext } from "solid-js";

/**
 * The context of one kind of store: a provider the application root wraps around the screens that
 * use it, and the hook they read it through. A hook called outside its provider fails loudly, so a
 * screen mounted in the wrong place is found at once rather than talking to nothing. (Written
 * without JSX so that stores stay plain modules any bundler can take.)
 */
export function createStoreContext<T>(
  hookName: string,
): [Provider: (props: { value: T; children: JSX.Element }) => JSX.Element, use: () => T] {
  const context = createContext<T>();
  const Provider = (props: { value: T; children: JSX.Element }) =>
    createComponent(context.Provider, {
      get value() {
        return props.value;
      },
      get children() {
        return props.children;
      },
    });
  const use = (): T => {
    const value = useContext(context);
    if (value === undefined) throw new Error(`${hookName} outside its provider`);
    return value;
  };
  return [Provider, use];
}
