export function reply(data) {
  return { echo: data };
}
